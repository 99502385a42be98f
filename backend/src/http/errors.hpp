#pragma once
// The one error type that request handlers raise; the server turns it into a JSON answer
// {"success": false, "error": message, "code": code} with the status.
#include <cstdint>
#include <stdexcept>
#include <string>

namespace orv {

class ApiError : public std::runtime_error {
public:
  ApiError(int status, std::string code, const std::string &message, int64_t retry_after_s = 0)
      : std::runtime_error(message), status_(status), code_(std::move(code)), retry_after_s_(retry_after_s) {}
  int status() const { return status_; }
  const std::string &code() const { return code_; }
  int64_t retry_after_s() const { return retry_after_s_; }

private:
  int status_;
  std::string code_;
  int64_t retry_after_s_;
};

inline ApiError bad_request(const std::string &m) { return ApiError(400, "bad_request", m); }
inline ApiError unauthorized(const std::string &m) { return ApiError(401, "unauthorized", m); }
inline ApiError not_found(const std::string &m) { return ApiError(404, "not_found", m); }
inline ApiError payload_too_large(const std::string &m) { return ApiError(413, "payload_too_large", m); }
inline ApiError too_many_requests(const std::string &m, int64_t retry_after_s) {
  return ApiError(429, "rate_limited", m, retry_after_s);
}

} // namespace orv
