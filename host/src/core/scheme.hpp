// Registration of the orvantide URL scheme for the current user, rewritten at every start so that
// a moved executable is found again. Failures are silent: the program runs without registration.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace orvantide {

inline constexpr std::string_view kSchemeName = "orvantide";

class SchemeRegistrar {
 public:
  virtual ~SchemeRegistrar() = default;
  virtual void register_scheme(std::string_view exe_path) noexcept = 0;
};

// The part of a hierarchical registry (the Windows one) that the registration needs.
class RegistryKey {
 public:
  virtual ~RegistryKey() = default;
  // Writes a text value; an empty name is the key's default value. False on failure.
  virtual bool set_string(std::string_view name, std::string_view data) = 0;
  // Opens the sub-key (backslash-separated path), creating it when absent. Null on failure.
  virtual std::unique_ptr<RegistryKey> create_subkey(std::string_view path) = 0;
};

class Registry {
 public:
  virtual ~Registry() = default;
  // Opens or creates a key below the current user's hive. Null on failure.
  virtual std::unique_ptr<RegistryKey> create_user_key(std::string_view path) = 0;
};

// Writes Software\Classes\orvantide: default "URL:Orvantide Protocol", "URL Protocol" "",
// DefaultIcon = path + ",0", shell\open\command = "\"path\" \"%1\"".
class RegistrySchemeRegistrar final : public SchemeRegistrar {
 public:
  explicit RegistrySchemeRegistrar(Registry& registry) : registry_(registry) {}
  void register_scheme(std::string_view exe_path) noexcept override;

 private:
  Registry& registry_;
};

}  // namespace orvantide
