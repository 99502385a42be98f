// The asset lookup the web view's requests go through: any request path resolves to a table entry
// or to nothing, and serving it decodes exactly the stored bytes. Brotli input of any shape is
// refused cleanly.
#include <brotli/encode.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/assets.hpp"

namespace {

struct Stored {
  std::string path;
  std::string text;
  std::vector<unsigned char> compressed;
};

std::vector<Stored> make_files() {
  std::vector<Stored> files = {
      {"/index.html", "<!doctype html><title>x</title>", {}},
      {"/about.html", "<p>about</p>", {}},
      {"/docs/index.html", "<p>docs</p>", {}},
      {"/assets/app.js", "console.log(1)", {}},
      {"/with space.txt", "spaced", {}},
  };
  for (auto& f : files) {
    std::size_t out = BrotliEncoderMaxCompressedSize(f.text.size());
    f.compressed.resize(out);
    BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, f.text.size(),
                          reinterpret_cast<const uint8_t*>(f.text.data()), &out, f.compressed.data());
    f.compressed.resize(out);
  }
  return files;
}

const std::vector<Stored>& files() {
  static const std::vector<Stored> stored = make_files();
  return stored;
}

const orvantide::AssetTable& table() {
  static const orvantide::AssetTable t = [] {
    std::vector<orvantide::AssetEntry> entries;
    for (const auto& f : files()) entries.push_back({f.path, f.compressed.data(), f.compressed.size(), f.text.size()});
    return orvantide::AssetTable(entries);
  }();
  return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view path(reinterpret_cast<const char*>(data), size);
  (void)orvantide::percent_decode(path);
  (void)orvantide::mime_type_for(path, std::span<const unsigned char>(data, size));

  const orvantide::AssetEntry* entry = table().resolve(path);
  if (entry == nullptr) std::abort();  // the index fallback always answers
  auto served = table().serve(path);
  if (!served) std::abort();
  const Stored* stored = nullptr;
  for (const auto& f : files())
    if (f.path == served.value().path) stored = &f;
  if (stored == nullptr || std::string(served.value().body.begin(), served.value().body.end()) != stored->text) std::abort();

  // Arbitrary bytes as a compressed stream, with a claimed size from the first byte.
  if (size > 0) (void)orvantide::brotli_decompress(std::span<const unsigned char>(data + 1, size - 1), data[0] * 16u);
  return 0;
}
