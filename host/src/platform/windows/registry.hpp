// The Windows form of the URL-scheme registration: the current user's registry hive, written
// with the Win32 registry functions. Compiled only for Windows.
#pragma once

#ifdef _WIN32

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/scheme.hpp"

namespace orvantide::windows_platform {

// UTF-8 to UTF-16 and back; nothing for text that is not valid.
std::optional<std::wstring> widen(std::string_view utf8);
std::optional<std::string> narrow(std::wstring_view utf16);

// HKEY_CURRENT_USER, keys opened or created as non-volatile with full access.
class Win32Registry final : public Registry {
 public:
  std::unique_ptr<RegistryKey> create_user_key(std::string_view path) override;
};

// Full path of the running executable, when it is valid Unicode.
std::optional<std::string> executable_path();

// Registers the orvantide scheme for the current user, pointing at the running executable.
void register_url_scheme() noexcept;

}  // namespace orvantide::windows_platform

#endif  // _WIN32
