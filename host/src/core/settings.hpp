// What a build of the host is configured with (CMake cache variables, fixed at build time).
#pragma once

#include <string>

namespace orvantide {

struct HostSettings {
  std::string version;            // the running program's version, "1.4.9"
  std::string update_endpoint;    // release endpoint base: manifests at "{endpoint}/{os}/latest.json"
  std::string update_public_key;  // minisign public key of release packages; empty: no update installs
  std::string discord_app_id;     // Discord application for presence; empty: no presence
};

}  // namespace orvantide
