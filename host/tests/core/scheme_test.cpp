/*
 * Tests RegistrySchemeRegistrar against an in-memory Registry that records each key opened and
 * each value written. The resulting registration of the orvantide URL scheme is compared exactly,
 * including what is still written when opening a key or writing a value fails.
 */
#include "core/scheme.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace orvantide {
namespace {

// Records every write as "key path" -> (value name -> data).
class RecordingRegistry : public Registry {
 public:
  // Maps a key path to value names and their data; the empty name is the key's default value.
  std::map<std::string, std::map<std::string, std::string>> values;
  std::set<std::string> failing_keys;    // opening these fails
  std::set<std::string> failing_values;  // "key|name" writes that fail
  // Holds every open attempt in order, including the ones that fail.
  std::vector<std::string> opened;

  class Key : public RegistryKey {
   public:
    Key(RecordingRegistry& r, std::string path) : r_(r), path_(std::move(path)) {}
    bool set_string(std::string_view name, std::string_view data) override {
      if (r_.failing_values.count(path_ + "|" + std::string(name))) return false;
      r_.values[path_][std::string(name)] = std::string(data);
      return true;
    }
    // Subkeys go through open with a backslash-joined path, so they are recorded and can be made
    // to fail just like top-level keys.
    std::unique_ptr<RegistryKey> create_subkey(std::string_view path) override {
      return r_.open(path_ + "\\" + std::string(path));
    }

   private:
    RecordingRegistry& r_;
    std::string path_;
  };

  // Returning nullptr is how a failed open reaches the registrar.
  std::unique_ptr<RegistryKey> open(const std::string& path) {
    opened.push_back(path);
    if (failing_keys.count(path)) return nullptr;
    return std::make_unique<Key>(*this, path);
  }
  std::unique_ptr<RegistryKey> create_user_key(std::string_view path) override { return open(std::string(path)); }
};

const std::string kRoot = "Software\\Classes\\orvantide";

TEST(SchemeRegistration, WritesTheFourValues) {
  RecordingRegistry reg;
  RegistrySchemeRegistrar registrar(reg);
  registrar.register_scheme("C:\\Program Files\\Orvantide\\Orvantide.exe");
  // Three keys hold four values. The root's default names the protocol and its empty "URL
  // Protocol" value marks it as a URL scheme. DefaultIcon points at the executable with icon index
  // 0, and the open command quotes the executable path and passes the URL as "%1".
  const std::map<std::string, std::map<std::string, std::string>> expected{
      {kRoot, {{"", "URL:Orvantide Protocol"}, {"URL Protocol", ""}}},
      {kRoot + "\\DefaultIcon", {{"", "C:\\Program Files\\Orvantide\\Orvantide.exe,0"}}},
      {kRoot + "\\shell\\open\\command", {{"", "\"C:\\Program Files\\Orvantide\\Orvantide.exe\" \"%1\""}}},
  };
  EXPECT_EQ(reg.values, expected);
}

TEST(SchemeRegistration, RewritingPointsAtTheNewPath) {
  RecordingRegistry reg;
  RegistrySchemeRegistrar registrar(reg);
  registrar.register_scheme("C:\\old\\Orvantide.exe");
  registrar.register_scheme("D:\\new place\\Orvantide.exe");
  // A second registration overwrites the same values with the new path.
  EXPECT_EQ(reg.values[kRoot + "\\DefaultIcon"][""], "D:\\new place\\Orvantide.exe,0");
  EXPECT_EQ(reg.values[kRoot + "\\shell\\open\\command"][""], "\"D:\\new place\\Orvantide.exe\" \"%1\"");
}

TEST(SchemeRegistration, FailuresSkipOnlyWhatFailed) {
  {
    RecordingRegistry reg;
    reg.failing_keys.insert(kRoot);
    RegistrySchemeRegistrar(reg).register_scheme("C:\\a.exe");
    EXPECT_TRUE(reg.values.empty());
    // With the root key unopenable, nothing further is attempted.
    EXPECT_EQ(reg.opened, std::vector<std::string>{kRoot});  // nothing else is tried
  }
  {
    RecordingRegistry reg;
    reg.failing_keys.insert(kRoot + "\\DefaultIcon");
    // The root's default value fails and DefaultIcon cannot be opened, yet the other root value
    // and the command key are still written, so each failure skips only its own step.
    reg.failing_values.insert(kRoot + "|");
    RegistrySchemeRegistrar(reg).register_scheme("C:\\a.exe");
    EXPECT_EQ(reg.values[kRoot]["URL Protocol"], "");
    EXPECT_FALSE(reg.values[kRoot].count(""));
    EXPECT_FALSE(reg.values.count(kRoot + "\\DefaultIcon"));
    EXPECT_EQ(reg.values[kRoot + "\\shell\\open\\command"][""], "\"C:\\a.exe\" \"%1\"");
  }
}

}  // namespace
}  // namespace orvantide
