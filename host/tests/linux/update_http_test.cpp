/*
 * Runs CurlUpdateHttp against an httplib server on loopback. fetch_text returns either the body as
 * text or an error message. The first test covers a plain answer, a redirect, a 404, an answer
 * over the size limit, a file URL and a closed port. download passes the body in pieces to a sink
 * and reports progress. The second test checks that download refuses a truncated body, a body over
 * the limit, and a sink that asks it to stop.
 */
#include "platform/linux/update_http.hpp"

#include <httplib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace orvantide::linux_platform {
namespace {

// A release server on a free loopback port for the test's life.
class ReleaseServer {
 public:
  // bind_to_any_port picks a free port. The wait loop makes sure the server accepts connections
  // before the first request, so the test does not race the thread's start.
  ReleaseServer() {
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // stop makes listen_after_bind return, so the join cannot hang.
  ~ReleaseServer() {
    server_.stop();
    thread_.join();
  }
  httplib::Server& server() { return server_; }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

TEST(UpdateHttp, FetchesTextWithinItsLimitAndNamesFailedAnswers) {
  ReleaseServer releases;
  releases.server().Get("/update/linux/latest.json", [](const httplib::Request& req, httplib::Response& res) {
    // Appending the request's User-Agent shows that the text given to the constructor is sent with
    // each request.
    res.set_content(std::string(R"({"version":"1.5.0"})") + req.get_header_value("User-Agent"), "application/json");
  });
  releases.server().Get("/huge", [](const httplib::Request&, httplib::Response& res) { res.set_content(std::string(4096, 'x'), "text/plain"); });
  // This route sends a redirect to latest.json, so a successful fetch of /moved shows that
  // redirects are followed.
  releases.server().Get("/moved", [&](const httplib::Request&, httplib::Response& res) { res.set_redirect(releases.url("/update/linux/latest.json")); });
  CurlUpdateHttp http("Orvantide/1.4.9");

  const auto text = http.fetch_text(releases.url("/update/linux/latest.json"), 1024);
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(text.value(), R"({"version":"1.5.0"}Orvantide/1.4.9)");
  EXPECT_TRUE(http.fetch_text(releases.url("/moved"), 1024));

  const auto missing = http.fetch_text(releases.url("/update/windows/latest.json"), 1024);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "HTTP 404");
  const auto huge = http.fetch_text(releases.url("/huge"), 1024);
  ASSERT_FALSE(huge);
  // The 4096-byte body exceeds the 1024 limit. The error message names the limit it broke.
  EXPECT_EQ(huge.error(), "the answer is larger than 1024 bytes");
  EXPECT_FALSE(http.fetch_text("file:///etc/hostname", 1024));  // only http and https
  // Port 1 is expected to refuse the connection; the failure must come back as an error, not an
  // exception.
  EXPECT_FALSE(http.fetch_text("http://127.0.0.1:1/closed", 1024));
}

TEST(UpdateHttp, DownloadsInChunksAndRefusesATruncatedBody) {
  ReleaseServer releases;
  const std::string package(300000, 'p');
  releases.server().Get("/package", [&](const httplib::Request&, httplib::Response& res) {
    // The provider is called repeatedly with a growing offset. Capping each write at 65536 bytes
    // spreads the 300000 bytes over five writes: four of 65536 and one of 37856.
    res.set_content_provider(package.size(), "application/octet-stream", [&](size_t offset, size_t length, httplib::DataSink& sink) {
      sink.write(package.data() + offset, std::min<size_t>(length, 65536));
      return true;
    });
  });
  // Announces the whole package, then the connection ends a third of the way.
  releases.server().Get("/truncated", [&](const httplib::Request&, httplib::Response& res) {
    // 300000 bytes are announced. The first call, at offset 0, writes 100000 bytes. The next call,
    // at offset 100000, returns false, which ends the connection short of the announced length.
    res.set_content_provider(package.size(), "application/octet-stream", [&](size_t offset, size_t, httplib::DataSink& sink) {
      if (offset >= package.size() / 3) return false;
      sink.write(package.data() + offset, package.size() / 3);
      return true;
    });
  });
  CurlUpdateHttp http("Orvantide/1.4.9");

  std::string received;
  std::size_t reported = 0;
  std::uint64_t announced = 0;
  const auto done = http.download(
      releases.url("/package"), package.size(),
      [&](std::span<const std::uint8_t> data) {
        received.append(reinterpret_cast<const char*>(data.data()), data.size());
        return true;
      },
      [&](std::size_t chunk, std::uint64_t length) {
        reported += chunk;
        announced = length;
      });
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(received, package);
  EXPECT_EQ(reported, package.size());
  EXPECT_EQ(announced, package.size());

  const auto ignore = [](std::span<const std::uint8_t>) { return true; };
  // A null progress callback is allowed.
  const auto truncated = http.download(releases.url("/truncated"), package.size(), ignore, nullptr);
  EXPECT_FALSE(truncated);
  // A limit one byte below the 300000-byte body must be refused, and the message quotes 299999.
  const auto too_big = http.download(releases.url("/package"), package.size() - 1, ignore, nullptr);
  ASSERT_FALSE(too_big);
  EXPECT_EQ(too_big.error(), "the answer is larger than 299999 bytes");
  // A sink that returns false on its first piece must end the download with a distinct error.
  const auto stopped = http.download(releases.url("/package"), package.size(), [](std::span<const std::uint8_t>) { return false; }, nullptr);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error(), "the download was stopped");
}

}  // namespace
}  // namespace orvantide::linux_platform
