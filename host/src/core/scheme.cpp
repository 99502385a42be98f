/*
 * Writes the orvantide URL scheme's keys through the Registry interface, ignoring every failure.
 */
#include "core/scheme.hpp"

namespace orvantide {

void RegistrySchemeRegistrar::register_scheme(std::string_view exe_path) noexcept {
  // Building the texts can throw, and an exception leaving a noexcept function ends the program,
  // so everything is caught and dropped.
  try {
    const std::string path(exe_path);
    auto root = registry_.create_user_key("Software\\Classes\\orvantide");
    if (!root) return;
    (void)root->set_string("", "URL:Orvantide Protocol");
    (void)root->set_string("URL Protocol", "");
    if (auto icon = root->create_subkey("DefaultIcon")) (void)icon->set_string("", path + ",0");
    if (auto command = root->create_subkey("shell\\open\\command")) {
      (void)command->set_string("", "\"" + path + "\" \"%1\"");
    }
  } catch (...) {
  }
}

}  // namespace orvantide
