/*
 * Makes this executable the per-user handler of the app's URL scheme by writing a desktop entry,
 * an icon and a mimeapps.list mapping under the given data and config folders. register_scheme
 * builds the entry with desktop_entry_text, which quotes the path through exec_argument, and
 * writes it atomically. It then writes the icon when one was given, reads mimeapps.list and
 * rewrites it only when with_default_handler changed it. A folder that cannot be made skips only
 * its own step, write results are ignored, and any exception is swallowed, so registration never
 * stops the start.
 */
#include "platform/linux/desktop_entry.hpp"

#include <vector>

#include "core/identity.hpp"
#include "platform/linux/xdg.hpp"

namespace orvantide::linux_platform {

// Two passes: the first quotes for the Exec rules and the second escapes that text for a string
// value. For example, /a b$ becomes "/a b\$" and then "/a b\\$"; a % becomes %%.
std::optional<std::string> exec_argument(std::string_view arg) {
  // Quote the whole argument; inside the quotes ", `, $ and \ take a backslash.
  std::string quoted = "\"";
  for (const char c : arg) {
    const auto u = static_cast<unsigned char>(c);
    // Any control character, newline and DEL included, rejects the whole argument.
    if (u < 0x20 || u == 0x7f) return std::nullopt;
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted.push_back('\\');
    if (c == '%') quoted.push_back('%');  // a literal percent sign is written twice
    quoted.push_back(c);
  }
  quoted.push_back('"');
  // The value is a string: its backslashes are escaped once more.
  std::string value;
  for (const char c : quoted) {
    if (c == '\\') value.push_back('\\');
    value.push_back(c);
  }
  return value;
}

std::optional<std::string> desktop_entry_text(std::string_view exe_path) {
  // Only an absolute path is accepted; an empty or relative one gives nothing.
  if (exe_path.empty() || exe_path.front() != '/') return std::nullopt;
  auto exec = exec_argument(exe_path);
  if (!exec) return std::nullopt;
  std::string text;
  text += "[Desktop Entry]\n";
  text += "Type=Application\n";
  text += "Version=1.5\n";
  text += "Name=" + std::string(kProductName) + "\n";
  text += "Comment=" + std::string(kDescription) + "\n";
  // The launcher puts a single URL where %u stands, after the quoted path.
  text += "Exec=" + *exec + " %u\n";
  text += "Icon=" + std::string(kBundleId) + "\n";
  text += "Terminal=false\n";
  text += "Categories=Office;Finance;\n";
  text += "MimeType=" + std::string(kSchemeMimeType) + ";\n";
  text += "StartupNotify=true\n";
  return text;
}

// The text is split on '\n', and a final newline adds no empty last line, so "a\nb\n" gives two
// lines. Empty input yields just "[Default Applications]" and the entry.
std::string with_default_handler(std::string_view mimeapps, std::string_view mime_type, std::string_view desktop_id) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < mimeapps.size()) {
    const auto nl = mimeapps.find('\n', start);
    const auto end = nl == std::string_view::npos ? mimeapps.size() : nl;
    lines.push_back(mimeapps.substr(start, end - start));
    start = end + 1;
  }
  auto trim = [](std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
  };
  const std::string entry = std::string(mime_type) + "=" + std::string(desktop_id);

  std::vector<std::string> out;
  bool in_group = false;
  bool group_seen = false;
  bool written = false;
  std::size_t last_in_group = 0;  // index in `out` after which a new key goes
  for (const auto raw : lines) {
    const auto line = trim(raw);
    if (!line.empty() && line.front() == '[') {
      // Only the first [Default Applications] group is edited; a repeated group and every other
      // group are copied unchanged.
      in_group = !group_seen && line == "[Default Applications]";
      if (in_group) group_seen = true;
      out.emplace_back(raw);
      // Pointing just past the header puts a new key first when the group has no keys.
      if (in_group) last_in_group = out.size();
      continue;
    }
    if (in_group && !written) {
      const auto eq = line.find('=');
      // Only the first line whose trimmed key equals mime_type is replaced; later duplicates in
      // the group fall through and are kept as they are.
      if (eq != std::string_view::npos && trim(line.substr(0, eq)) == mime_type) {
        out.push_back(entry);
        written = true;
        last_in_group = out.size();
        continue;
      }
      // Blank lines do not move the insertion point, so an added key goes before the blank lines
      // that end the group.
      if (!line.empty()) {
        out.emplace_back(raw);
        last_in_group = out.size();
        continue;
      }
    }
    out.emplace_back(raw);
  }
  if (!written) {
    if (group_seen) {
      out.insert(out.begin() + static_cast<std::ptrdiff_t>(last_in_group), entry);
    } else {
      // Leaves one blank line between the old last group and the new one.
      if (!out.empty() && !trim(out.back()).empty()) out.emplace_back("");
      out.emplace_back("[Default Applications]");
      out.push_back(entry);
    }
  }
  std::string text;
  // Every line ends with '\n', so a file without a final newline comes back changed and is
  // rewritten.
  for (const auto& l : out) text += l + "\n";
  return text;
}

void XdgSchemeRegistrar::register_scheme(std::string_view exe_path) noexcept {
  try {
    const auto entry = desktop_entry_text(exe_path);
    if (!entry) return;
    const std::string apps = data_home_ + "/applications";
    if (make_dirs(apps)) {
      (void)write_file_atomically(apps + "/" + std::string(kDesktopFileName), *entry);
    }
    // icon_png_ is a span, so the bytes it views must still be alive when this runs.
    if (!icon_png_.empty()) {
      const std::string icons = data_home_ + "/icons/hicolor/256x256/apps";
      if (make_dirs(icons)) {
        (void)write_file_atomically(icons + "/" + std::string(kBundleId) + ".png",
                                    std::string(reinterpret_cast<const char*>(icon_png_.data()), icon_png_.size()));
      }
    }
    if (make_dirs(config_home_)) {
      const std::string list = config_home_ + "/mimeapps.list";
      std::string current;
      (void)read_file(list, current);
      const auto updated = with_default_handler(current, kSchemeMimeType, kDesktopFileName);
      // An unchanged mapping leaves the file untouched.
      if (updated != current) (void)write_file_atomically(list, updated);
    }
  } catch (...) {
  }
}

}  // namespace orvantide::linux_platform
