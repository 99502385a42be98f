// Keys and signatures made by Debian's minisign, in a temporary folder: what the release tooling
// makes, for the verifier and the updater to check.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "../linux/temp_dir.hpp"

namespace orvantide::testing {

inline std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_text(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

inline std::string base64(const std::string& text) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < text.size(); i += 3) {
    const unsigned v = (static_cast<unsigned char>(text[i]) << 16) | (static_cast<unsigned char>(text[i + 1]) << 8) |
                       static_cast<unsigned char>(text[i + 2]);
    for (int s = 18; s >= 0; s -= 6) out += kAlphabet[(v >> s) & 63];
  }
  if (i < text.size()) {
    unsigned v = static_cast<unsigned char>(text[i]) << 16;
    if (i + 1 < text.size()) v |= static_cast<unsigned char>(text[i + 1]) << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += i + 1 < text.size() ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

class MinisignKit {
 public:
  // A key pair without a password; returns the public key file's text.
  std::string make_key(const std::string& name) {
    const auto pub = dir_.path() + "/" + name + ".pub";
    run("minisign -G -W -p '" + pub + "' -s '" + dir_.path() + "/" + name + ".key' >/dev/null");
    return read_text(pub);
  }

  // Signs `data` with the key; `legacy` makes the old unhashed "Ed" form. Returns the signature file's text.
  std::string sign(const std::string& key, const std::string& data, const std::string& trusted_comment,
                   bool legacy = false) {
    const auto file = dir_.path() + "/data-" + std::to_string(++count_);
    write_text(file, data);
    run(std::string("minisign -S") + (legacy ? " -l" : "") + " -s '" + dir_.path() + "/" + key + ".key' -m '" + file +
        "' -x '" + file + ".minisig' -t '" + trusted_comment + "' >/dev/null");
    return read_text(file + ".minisig");
  }

  const std::string& folder() const { return dir_.path(); }

 private:
  static void run(const std::string& command) {
    if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
  }
  TempDir dir_;
  int count_ = 0;
};

}  // namespace orvantide::testing
