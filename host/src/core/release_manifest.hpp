// The release manifest ("latest.json") as the host's updater reads it, and where it is fetched.
//
//   {"version": "1.5.0", "pub_date": "2025-03-01T10:00:00Z", "notes": "...",
//    "platforms": {"linux-x86_64": {"url": "https://.../orvantide-1.5.0-linux-x86_64",
//                                   "signature": "<the minisign signature file in base64>"}}}
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace orvantide {

// Bodies above this are refused before they are parsed.
inline constexpr std::size_t kMaxManifestBytes = 1024 * 1024;

// One release for one target, as offered by a manifest.
struct ReleaseOffer {
  std::string version;
  std::string date;   // "pub_date", empty when absent
  std::string notes;  // empty when absent
  std::string url;
  std::string signature;
};

// The architecture part of a target name for a machine name as uname reports it:
// "x86_64" (also "amd64"), "i686" (also "i386".."i686", "x86"), "aarch64" (also "arm64"), else as given.
std::string target_arch(std::string_view machine);

// The manifest address: the endpoint base, then "/{{target}}/latest.json", with "{{target}}"
// replaced by the operating-system name and "{{arch}}" and "{{current_version}}" by theirs.
std::string manifest_url(std::string_view endpoint, std::string_view os, std::string_view arch,
                         std::string_view current_version);

// Reads the offer for `target` ("linux-x86_64"). The version must be a semantic version, the
// target's entry must have a non-empty "url" and "signature", and the package address must be
// http or https; https only when `https_only` (an https endpoint never leads to a plain download).
Result<ReleaseOffer> parse_release_manifest(std::string_view body, std::string_view target, bool https_only);

}  // namespace orvantide
