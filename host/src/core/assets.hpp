// The client compiled into the executable: a table of Brotli-compressed files keyed by URL path,
// the lookup with the index fallback that lets the client reload at any of its routes, and the
// MIME types it is served with. Lookups only ever consult the table.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace orvantide {

struct AssetEntry {
  std::string_view path;       // absolute URL path, e.g. "/index.html"
  const unsigned char* data;   // Brotli-compressed bytes
  std::size_t compressed_size;
  std::size_t size;            // size once decompressed
};

struct ServedAsset {
  std::string path;  // the table key that answered
  std::string mime;
  std::vector<unsigned char> body;
};

// Percent-decodes a URL path. Malformed escapes ("%", "%4", "%zz") are kept as they stand.
std::string percent_decode(std::string_view in);

// MIME type for an asset, by file extension first, then by a look at the leading bytes.
std::string mime_type_for(std::string_view path, std::span<const unsigned char> bytes);

// Decompresses one Brotli stream whose decoded size is known.
Result<std::vector<unsigned char>> brotli_decompress(std::span<const unsigned char> compressed,
                                                     std::size_t expected_size);

class AssetTable {
 public:
  // Entries must be sorted by path (the generator writes them so); unsorted input is sorted here.
  explicit AssetTable(std::span<const AssetEntry> entries);

  // Exact lookup by table key ("/index.html").
  const AssetEntry* find(std::string_view key) const noexcept;

  // The request-path lookup: drop one trailing "/", percent-decode, "" means "index.html";
  // then try name, name + ".html", name + "/index.html" and finally "index.html".
  const AssetEntry* resolve(std::string_view request_path) const;

  // resolve() plus decompression and MIME type; an error when nothing answers.
  Result<ServedAsset> serve(std::string_view request_path) const;

  std::size_t size() const noexcept { return entries_.size(); }
  std::span<const AssetEntry> entries() const noexcept { return entries_; }

 private:
  std::vector<AssetEntry> entries_;
};

}  // namespace orvantide
