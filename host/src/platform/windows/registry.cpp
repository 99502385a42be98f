/*
 * Converts between UTF-8 and UTF-16 and writes strings under HKEY_CURRENT_USER, which is how the
 * program's URL scheme gets registered. `Win32RegistryKey` owns one open key and closes it when
 * destroyed. `register_url_scheme` finds the program's path and passes it to
 * `RegistrySchemeRegistrar`, which writes through these keys.
 */
#ifdef _WIN32

#include "platform/windows/registry.hpp"

#include <windows.h>

#include <vector>

namespace orvantide::windows_platform {

namespace {

class Win32RegistryKey final : public RegistryKey {
 public:
  explicit Win32RegistryKey(HKEY key) : key_(key) {}
  // Each object closes its key once, in its destructor; a copy would close the same key twice.
  Win32RegistryKey(const Win32RegistryKey&) = delete;
  Win32RegistryKey& operator=(const Win32RegistryKey&) = delete;
  ~Win32RegistryKey() override { RegCloseKey(key_); }

  bool set_string(std::string_view name, std::string_view data) override {
    const auto wname = widen(name);
    const auto wdata = widen(data);
    if (!wname || !wdata) return false;
    // REG_SZ data includes its terminating NUL.
    const auto bytes = static_cast<DWORD>((wdata->size() + 1) * sizeof(wchar_t));
    // A null name writes the key's default value.
    return RegSetValueExW(key_, wname->empty() ? nullptr : wname->c_str(), 0, REG_SZ,
                          reinterpret_cast<const BYTE*>(wdata->c_str()), bytes) == ERROR_SUCCESS;
  }

  std::unique_ptr<RegistryKey> create_subkey(std::string_view path) override { return create(key_, path); }

  static std::unique_ptr<RegistryKey> create(HKEY parent, std::string_view path) {
    const auto wpath = widen(path);
    if (!wpath) return nullptr;
    HKEY key = nullptr;
    // Opens the key when it exists and creates it otherwise.
    if (RegCreateKeyExW(parent, wpath->c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) != ERROR_SUCCESS) {
      return nullptr;
    }
    return std::make_unique<Win32RegistryKey>(key);
  }

 private:
  HKEY key_;
};

}  // namespace

std::optional<std::wstring> widen(std::string_view utf8) {
  // Returned directly, because MultiByteToWideChar fails on a length of 0.
  if (utf8.empty()) return std::wstring();
  // The first call only counts the UTF-16 units; with MB_ERR_INVALID_CHARS, invalid UTF-8 makes it
  // fail, which gives nullopt.
  const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                                    nullptr, 0);
  if (n <= 0) return std::nullopt;
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::optional<std::string> narrow(std::wstring_view utf16) {
  if (utf16.empty()) return std::string();
  // Measures first, as `widen` does; invalid UTF-16 gives nullopt.
  const int n = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, utf16.data(), static_cast<int>(utf16.size()),
                                    nullptr, 0, nullptr, nullptr);
  if (n <= 0) return std::nullopt;
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, utf16.data(), static_cast<int>(utf16.size()), out.data(), n,
                      nullptr, nullptr);
  return out;
}

std::unique_ptr<RegistryKey> Win32Registry::create_user_key(std::string_view path) {
  return Win32RegistryKey::create(HKEY_CURRENT_USER, path);
}

std::optional<std::string> executable_path() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    // A result equal to the buffer size means the path was cut off. The buffer then doubles from
    // MAX_PATH (260 units, then 520, and so on up to 33280), and past 32768 units it gives up.
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return std::nullopt;
    if (n < buffer.size()) return narrow(std::wstring_view(buffer.data(), n));
    if (buffer.size() >= 32768) return std::nullopt;
    buffer.resize(buffer.size() * 2);
  }
}

void register_url_scheme() noexcept {
  const auto exe = executable_path();
  if (!exe) return;  // a path that is not Unicode text: no registration
  Win32Registry registry;
  RegistrySchemeRegistrar(registry).register_scheme(*exe);
}

}  // namespace orvantide::windows_platform

#endif  // _WIN32
