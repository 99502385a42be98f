/*
 * Reads a release manifest into a ReleaseOffer and builds the address it is fetched from.
 * parse_release_manifest checks size, JSON shape, a semantic version, optional text fields and the
 * target's package entry in turn, returning the first failure as an error. Addresses in error
 * texts are shortened by shown. target_arch and manifest_url turn the machine and endpoint into
 * the names the manifest path uses.
 */
#include "core/release_manifest.hpp"

#include <nlohmann/json.hpp>

#include "core/semver.hpp"

namespace orvantide {

namespace {

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  // The search resumes after the inserted text, so a replacement that itself contains `from` is
  // not rescanned and cannot loop.
  for (auto pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size())) {
    text.replace(pos, from.size(), to);
  }
  return text;
}

bool blank(const std::string& text) { return text.find_first_not_of(" \t\r\n") == std::string::npos; }

// An optional text field: empty when absent or null, an error when it is anything but text.
Result<std::string> optional_text(const nlohmann::json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::string();
  if (!it->is_string()) return make_error(std::string("the release manifest's \"") + key + "\" is not text");
  return it->get<std::string>();
}

bool starts_with_ci(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    const char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
    if (c != prefix[i]) return false;
  }
  return true;
}

// An address as error texts quote it: cut, since a manifest may carry a very long one.
std::string shown(const std::string& url) { return url.size() > 200 ? url.substr(0, 200) + "..." : url; }

}  // namespace

std::string target_arch(std::string_view machine) {
  if (machine == "x86_64" || machine == "amd64") return "x86_64";
  // Every 32-bit x86 spelling maps to "i686"; an unknown machine such as "armv7l" passes through
  // unchanged.
  if (machine == "x86" || machine == "i386" || machine == "i486" || machine == "i586" || machine == "i686") return "i686";
  if (machine == "aarch64" || machine == "arm64") return "aarch64";
  return std::string(machine);
}

std::string manifest_url(std::string_view endpoint, std::string_view os, std::string_view arch,
                         std::string_view current_version) {
  std::string base(endpoint);
  while (!base.empty() && base.back() == '/') base.pop_back();
  std::string url = base + "/{{target}}/latest.json";
  url = replace_all(std::move(url), "{{target}}", os);
  url = replace_all(std::move(url), "{{arch}}", arch);
  return replace_all(std::move(url), "{{current_version}}", current_version);
}

Result<ReleaseOffer> parse_release_manifest(std::string_view body, std::string_view target, bool https_only) {
  if (body.size() > kMaxManifestBytes) return make_error("the release manifest is too large");
  // With exceptions off, malformed JSON gives a discarded value instead of throwing, so errors
  // stay inside Result.
  const auto json = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (json.is_discarded()) return make_error("the release manifest is not JSON");
  if (!json.is_object()) return make_error("the release manifest is not a JSON object");

  ReleaseOffer offer;
  const auto version = json.find("version");
  // A version made only of spaces is treated as missing, while " 1.5.0" with a leading space fails
  // the semantic-version check below.
  if (version == json.end() || !version->is_string() || blank(version->get<std::string>())) {
    return make_error("the release manifest has no version");
  }
  offer.version = version->get<std::string>();
  if (!parse_semver(offer.version)) {
    return make_error("the release manifest's version \"" + shown(offer.version) + "\" is not a semantic version");
  }
  // A "pub_date" or "notes" that is a number or object fails the whole manifest, whereas absent or
  // null gives empty text.
  auto date = optional_text(json, "pub_date");
  if (!date) return make_error(date.error());
  offer.date = std::move(date).value();
  auto notes = optional_text(json, "notes");
  if (!notes) return make_error(notes.error());
  offer.notes = std::move(notes).value();

  const std::string name(target);
  const auto platforms = json.find("platforms");
  // The entry is looked up by the exact target name, for example "linux-x86_64", and must be an
  // object.
  if (platforms == json.end() || !platforms->is_object() || !platforms->contains(name) ||
      !platforms->at(name).is_object()) {
    return make_error("the release manifest has no package for " + name);
  }
  const auto& entry = platforms->at(name);
  for (const char* key : {"url", "signature"}) {
    const auto it = entry.find(key);
    if (it == entry.end() || !it->is_string() || blank(it->get<std::string>())) {
      return make_error("the release manifest's package for " + name + " has no " + key);
    }
  }
  offer.url = entry.at("url").get<std::string>();
  offer.signature = entry.at("signature").get<std::string>();

  const bool https = starts_with_ci(offer.url, "https://");
  if (!https && !starts_with_ci(offer.url, "http://")) {
    return make_error("the package address " + shown(offer.url) + " is not an http or https address");
  }
  if (https_only && !https) {
    return make_error("the package address " + shown(offer.url) + " is not https, while the release endpoint is");
  }
  return offer;
}

}  // namespace orvantide
