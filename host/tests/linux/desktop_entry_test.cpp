/*
 * Tests the Linux desktop-entry code by reading its output back the way a desktop would.
 * desktop_entry_text must produce an Exec line that GLib's key-file and shell-argument parsing
 * turn back into the exact executable path, with the link put in for %u. with_default_handler must
 * set one default in a mimeapps.list text and leave the rest of the text byte for byte as it was.
 * XdgSchemeRegistrar combines both by writing the entry, the icon and the default under the data
 * and config folders it is given. The registrar tests run in a temporary folder.
 */
#include "platform/linux/desktop_entry.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "temp_dir.hpp"

namespace orvantide::linux_platform {
namespace {

// Reads the whole file as raw bytes; a file that cannot be opened gives an empty string.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// What a desktop reads back from the entry: GLib's key-file and Exec parsing, as used by
// gio/xdg-open, with the link as %u.
std::vector<std::string> launched_argv(const std::string& entry_text, const std::string& link) {
  GKeyFile* kf = g_key_file_new();
  std::vector<std::string> out;
  // A text that fails to parse, or an entry with no Exec key, returns an empty vector, which then
  // fails the comparisons below.
  if (g_key_file_load_from_data(kf, entry_text.data(), entry_text.size(), G_KEY_FILE_NONE, nullptr)) {
    gchar* exec = g_key_file_get_string(kf, "Desktop Entry", "Exec", nullptr);
    if (exec != nullptr) {
      gint argc = 0;
      gchar** argv = nullptr;
      if (g_shell_parse_argv(exec, &argc, &argv, nullptr)) {
        for (gint i = 0; i < argc; ++i) {
          std::string a = argv[i];
          // Only an argument that is exactly "%u" is replaced, and the link becomes one whole
          // argument, so the space in the test link stays inside it.
          if (a == "%u") {
            a = link;
          } else {
            // Field codes: "%%" is a literal percent sign.
            std::string unescaped;
            for (std::size_t j = 0; j < a.size(); ++j) {
              // Example: "/tmp/100%%/orvantide" becomes "/tmp/100%/orvantide"; a lone "%" at the
              // end or before another character is kept as it is.
              if (a[j] == '%' && j + 1 < a.size() && a[j + 1] == '%') ++j;
              unescaped.push_back(a[j]);
            }
            a = unescaped;
          }
          out.push_back(a);
        }
        g_strfreev(argv);
      }
      g_free(exec);
    }
  }
  g_key_file_free(kf);
  return out;
}

class ExecQuoting : public ::testing::TestWithParam<std::string> {};

// Each path must come back unchanged as argv[0], with the link as argv[1], so spaces, quotes,
// dollar signs, backquotes, backslashes, percent signs, shell punctuation and non-ASCII letters
// all have to survive the quoting in Exec.
TEST_P(ExecQuoting, TheDesktopGetsThePathBackExactly) {
  const auto entry = desktop_entry_text(GetParam());
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(launched_argv(*entry, "orvantide://auth?token=a b"),
            (std::vector<std::string>{GetParam(), "orvantide://auth?token=a b"}));
}

// Test names use the index, since the paths contain characters gtest does not accept in names.
INSTANTIATE_TEST_SUITE_P(Paths, ExecQuoting,
                         ::testing::Values("/opt/orvantide/orvantide", "/home/me/My Apps/orvantide",
                                           "/home/me/it's \"quoted\"/orvantide", "/tmp/$HOME/`id`/orvantide",
                                           "/tmp/back\\slash/orvantide", "/tmp/100%/orvantide",
                                           "/tmp/semi;colon&amp|pipe<>~#*?()/orvantide", "/tmp/ünïcödé/orvantide"),
                         [](const auto& p) { return "path" + std::to_string(p.index); });

TEST(DesktopEntry, DeclaresTheSchemeAndRefusesPathsItCannotCarry) {
  const auto entry = desktop_entry_text("/opt/orvantide/orvantide");
  ASSERT_TRUE(entry.has_value());
  // Each search is wrapped in newlines so it matches a whole line, not part of another key's line.
  EXPECT_NE(entry->find("\nMimeType=x-scheme-handler/orvantide;\n"), std::string::npos);
  EXPECT_NE(entry->find("\nExec=\"/opt/orvantide/orvantide\" %u\n"), std::string::npos);
  EXPECT_NE(entry->find("\nName=Orvantide\n"), std::string::npos);
  // A newline in the path, a relative path and an empty path all give no entry at all.
  EXPECT_FALSE(desktop_entry_text("/tmp/new\nline/orvantide").has_value());
  EXPECT_FALSE(desktop_entry_text("relative/orvantide").has_value());
  EXPECT_FALSE(desktop_entry_text("").has_value());
}

struct MimeCase {
  std::string before;
  std::string after;
};

class MimeApps : public ::testing::TestWithParam<MimeCase> {};

// Each case pairs an input mimeapps.list text with the exact output expected.
TEST_P(MimeApps, SetsTheDefaultAndKeepsEverythingElse) {
  EXPECT_EQ(with_default_handler(GetParam().before, "x-scheme-handler/orvantide", "com.orvantide.desktop.desktop"),
            GetParam().after);
}

const std::string kLine = "x-scheme-handler/orvantide=com.orvantide.desktop.desktop";

// In order, the cases check the following. An empty text creates the section. A text with only
// another section gets a new section after a blank line. An existing section gets the line at its
// end, before its blank line. An old value for the scheme is replaced in place, keeping comments
// and order. A key with spaces and a trailing semicolon is also recognised. The same key under
// Removed Associations is left alone. CRLF lines are kept, while the added line ends in a bare
// newline. An input that is already right stays unchanged.
INSTANTIATE_TEST_SUITE_P(
    Table, MimeApps,
    ::testing::Values(
        MimeCase{"", "[Default Applications]\n" + kLine + "\n"},
        MimeCase{"[Added Associations]\ntext/plain=gedit.desktop;\n",
                 "[Added Associations]\ntext/plain=gedit.desktop;\n\n[Default Applications]\n" + kLine + "\n"},
        MimeCase{"[Default Applications]\ntext/html=firefox.desktop\n\n[Added Associations]\nimage/png=eog.desktop;\n",
                 "[Default Applications]\ntext/html=firefox.desktop\n" + kLine +
                     "\n\n[Added Associations]\nimage/png=eog.desktop;\n"},
        MimeCase{"# mine\n[Default Applications]\nx-scheme-handler/orvantide=old.desktop\ntext/html=firefox.desktop\n",
                 "# mine\n[Default Applications]\n" + kLine + "\ntext/html=firefox.desktop\n"},
        MimeCase{"[Default Applications]\nx-scheme-handler/orvantide = old.desktop;\n",
                 "[Default Applications]\n" + kLine + "\n"},
        MimeCase{"[Removed Associations]\nx-scheme-handler/orvantide=old.desktop\n[Default Applications]\n",
                 "[Removed Associations]\nx-scheme-handler/orvantide=old.desktop\n[Default Applications]\n" + kLine +
                     "\n"},
        MimeCase{"[Default Applications]\r\ntext/html=firefox.desktop\r\n",
                 "[Default Applications]\r\ntext/html=firefox.desktop\r\n" + kLine + "\n"},
        MimeCase{"[Default Applications]\n" + kLine + "\n", "[Default Applications]\n" + kLine + "\n"}),
    [](const auto& p) { return "case" + std::to_string(p.index); });

TEST(XdgRegistrar, WritesEntryIconAndDefaultAndFollowsAMovedExecutable) {
  testing::TempDir tmp;
  const std::string data = tmp.path() + "/data";
  const std::string config = tmp.path() + "/config";
  std::filesystem::create_directories(config);
  std::ofstream(config + "/mimeapps.list") << "[Default Applications]\ntext/html=firefox.desktop\n";
  // Four arbitrary bytes; the test only checks that they are written out verbatim.
  const std::uint8_t icon[] = {0x89, 'P', 'N', 'G'};

  XdgSchemeRegistrar registrar(data, config, icon);
  registrar.register_scheme("/opt/first place/orvantide");
  const std::string entry_path = data + "/applications/com.orvantide.desktop.desktop";
  EXPECT_EQ(launched_argv(slurp(entry_path), "orvantide://x"),
            (std::vector<std::string>{"/opt/first place/orvantide", "orvantide://x"}));
  EXPECT_EQ(slurp(config + "/mimeapps.list"), "[Default Applications]\ntext/html=firefox.desktop\n" + kLine + "\n");
  EXPECT_EQ(slurp(data + "/icons/hicolor/256x256/apps/com.orvantide.desktop.png"), std::string("\x89PNG", 4));

  // Registering again with another path must rewrite Exec without adding a second default line to
  // mimeapps.list.
  registrar.register_scheme("/home/me/moved/orvantide");
  EXPECT_EQ(launched_argv(slurp(entry_path), "orvantide://x"),
            (std::vector<std::string>{"/home/me/moved/orvantide", "orvantide://x"}));
  EXPECT_EQ(slurp(config + "/mimeapps.list"), "[Default Applications]\ntext/html=firefox.desktop\n" + kLine + "\n");
}

TEST(XdgRegistrar, UnwritableFoldersAreSilent) {
  testing::TempDir tmp;
  std::ofstream(tmp.path() + "/file") << "x";
  // Both "folders" are below a regular file: every write fails, nothing throws, nothing is created.
  XdgSchemeRegistrar registrar(tmp.path() + "/file/data", tmp.path() + "/file/config", {});
  // Passing means nothing threw and the blocking file kept its content.
  registrar.register_scheme("/opt/orvantide");
  EXPECT_EQ(slurp(tmp.path() + "/file"), "x");
}

}  // namespace
}  // namespace orvantide::linux_platform
