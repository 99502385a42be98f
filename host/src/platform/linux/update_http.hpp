// The updater's HTTP(S) client, on libcurl: certificate and host checks on, http and https only
// (redirects from https stay on https), connection and transfer timeouts, and a size limit on
// every body. Safe to use from several threads at once (one transfer handle per request).
#pragma once

#include <string>

#include "core/updater.hpp"

namespace orvantide::linux_platform {

class CurlUpdateHttp final : public UpdateHttp {
 public:
  // `user_agent`: "Orvantide/<version>". Initialises libcurl; make the first one on the main thread
  // before other threads start.
  explicit CurlUpdateHttp(std::string user_agent);

  Result<std::string> fetch_text(const std::string& url, std::size_t max_bytes) override;
  Result<Done> download(const std::string& url, std::size_t max_bytes,
                        const std::function<bool(std::span<const std::uint8_t>)>& on_data,
                        const std::function<void(std::size_t, std::uint64_t)>& on_progress) override;

 private:
  std::string user_agent_;
};

}  // namespace orvantide::linux_platform
