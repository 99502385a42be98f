/*
 * Serves the client's files from an in-memory table. A request path is trimmed of its query,
 * fragment and one trailing slash, then percent-decoded and tried against a few candidate keys.
 * The table sorts its entries by path once so lookups can use binary search. Serving decompresses
 * the matched entry's Brotli bytes, checks them against the recorded size, and picks a MIME type
 * from the extension, or from the leading bytes when the extension is unknown.
 */
#include "core/assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

namespace orvantide {

namespace {

// Returns -1 for any character that is not a hex digit, which lets percent_decode keep malformed
// escapes.
int hex_value(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string_view extension_of(std::string_view path) noexcept {
  const auto slash = path.rfind('/');
  const auto dot = path.rfind('.');
  // Only a dot after the last slash counts: "/a.b/file" has no extension, and "/app.JS" gives
  // "JS".
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  return path.substr(dot + 1);
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool starts_with_bytes(std::span<const unsigned char> bytes, std::string_view prefix) noexcept {
  return bytes.size() >= prefix.size() && std::memcmp(bytes.data(), prefix.data(), prefix.size()) == 0;
}

}  // namespace

std::string percent_decode(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    // Both characters after "%" must exist: "%41" becomes "A", while a trailing "%4" is copied as
    // it stands.
    if (in[i] == '%' && i + 2 < in.size()) {
      const int hi = hex_value(in[i + 1]);
      const int lo = hex_value(in[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(in[i]);
  }
  return out;
}

std::string mime_type_for(std::string_view path, std::span<const unsigned char> bytes) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 24> kByExtension{{
      {"html", "text/html"},
      {"htm", "text/html"},
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"css", "text/css"},
      {"json", "application/json"},
      {"map", "application/json"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"svg", "image/svg+xml"},
      {"webp", "image/webp"},
      {"avif", "image/avif"},
      {"ico", "image/vnd.microsoft.icon"},
      {"woff2", "font/woff2"},
      {"woff", "font/woff"},
      {"ttf", "font/ttf"},
      {"otf", "font/otf"},
      {"txt", "text/plain"},
      {"wasm", "application/wasm"},
      {"xml", "application/xml"},
      {"webmanifest", "application/manifest+json"},
      {"csv", "text/csv"},
  }};
  // The extension is lowercased, so "APP.JS" matches "js"; an unlisted extension falls through to
  // looking at the bytes.
  const std::string ext = lower(extension_of(path));
  if (!ext.empty()) {
    for (const auto& [e, mime] : kByExtension) {
      if (e == ext) return std::string(mime);
    }
  }
  // No known extension: look at the bytes.
  if (starts_with_bytes(bytes, "\x89PNG\r\n\x1a\n")) return "image/png";
  if (starts_with_bytes(bytes, "\xff\xd8\xff")) return "image/jpeg";
  if (starts_with_bytes(bytes, "GIF8")) return "image/gif";
  // The length is given explicitly because a string_view built from the literal would stop at its
  // leading NUL and match everything.
  if (starts_with_bytes(bytes, std::string_view("\0asm", 4))) return "application/wasm";
  if (starts_with_bytes(bytes, "wOF2")) return "font/woff2";
  if (starts_with_bytes(bytes, "wOFF")) return "font/woff";
  std::size_t i = 0;
  while (i < bytes.size() && (bytes[i] == ' ' || bytes[i] == '\n' || bytes[i] == '\r' || bytes[i] == '\t')) ++i;
  const auto rest = bytes.subspan(i);
  const std::string head = lower(std::string_view(reinterpret_cast<const char*>(rest.data()),
                                                  std::min<std::size_t>(rest.size(), 15)));
  if (head.starts_with("<!doctype html") || head.starts_with("<html")) return "text/html";
  if (head.starts_with("<svg") || head.starts_with("<?xml")) return "image/svg+xml";
  return "application/octet-stream";
}

Result<std::vector<unsigned char>> brotli_decompress(std::span<const unsigned char> compressed,
                                                     std::size_t expected_size) {
  std::vector<unsigned char> out(expected_size);
  // decoded is in-out: it passes the buffer capacity in and gets the number of bytes produced
  // back.
  std::size_t decoded = expected_size;
  // A zero-length buffer still needs a valid pointer.
  unsigned char dummy = 0;
  const auto status = BrotliDecoderDecompress(compressed.size(), compressed.data(), &decoded,
                                              out.empty() ? &dummy : out.data());
  if (status != BROTLI_DECODER_RESULT_SUCCESS) return make_error("asset is not a valid Brotli stream");
  // A stream that decodes to fewer bytes than the table entry records is refused.
  if (decoded != expected_size) return make_error("asset size does not match its table entry");
  return out;
}

// Entries are copied but still point at the caller's path and byte storage, which must outlive the
// table.
AssetTable::AssetTable(std::span<const AssetEntry> entries) : entries_(entries.begin(), entries.end()) {
  std::sort(entries_.begin(), entries_.end(),
            [](const AssetEntry& a, const AssetEntry& b) { return a.path < b.path; });
}

const AssetEntry* AssetTable::find(std::string_view key) const noexcept {
  const auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                                   [](const AssetEntry& e, std::string_view k) { return e.path < k; });
  // lower_bound finds only the first path not less than key, so equality is checked separately;
  // with duplicate paths, whichever sorts first answers.
  if (it == entries_.end() || it->path != key) return nullptr;
  return &*it;
}

const AssetEntry* AssetTable::resolve(std::string_view request_path) const {
  // Only the path is looked at; a query or fragment that reached us is not part of the name.
  if (const auto cut = request_path.find_first_of("?#"); cut != std::string_view::npos) {
    // The cut happens before decoding, so an escaped "%3F" stays part of the name.
    request_path = request_path.substr(0, cut);
  }
  if (!request_path.empty() && request_path.back() == '/') request_path.remove_suffix(1);
  std::string path = percent_decode(request_path);
  std::string name;
  if (path.empty()) {
    name = "index.html";
  } else {
    name = path.front() == '/' ? path.substr(1) : path;
  }
  // "/docs/?x=1" becomes "docs", tried as "/docs", "/docs.html", then "/docs/index.html"; any
  // unmatched path ends at "/index.html", so nullptr comes back only when the table lacks that
  // key.
  const std::string candidates[] = {name, name + ".html", name + "/index.html", "index.html"};
  for (const auto& candidate : candidates) {
    if (const auto* hit = find("/" + candidate)) return hit;
  }
  return nullptr;
}

Result<ServedAsset> AssetTable::serve(std::string_view request_path) const {
  const AssetEntry* entry = resolve(request_path);
  if (entry == nullptr) return make_error("not found");
  auto body = brotli_decompress({entry->data, entry->compressed_size}, entry->size);
  if (!body) return make_error(body.error());
  ServedAsset served;
  served.path = std::string(entry->path);
  // The type comes from the matched table key, not the request, so "/about" is served as text/html
  // via "/about.html".
  served.mime = mime_type_for(entry->path, body.value());
  served.body = std::move(body).value();
  return served;
}

}  // namespace orvantide
