// The host's updater. The page drives it through events: a check request is answered with
// "update-available" (a newer signed release exists) or a status; an install request for the
// release just offered downloads the package, verifies its minisign signature, puts it in place of
// the running program and starts the program again. No step shows anything of its own.
//
// Events (names on the page's event channel):
//   updater://check              page to host, no payload
//   updater://update-available   host to page: {"version", "date", "body"}
//   updater://install            page to host, no payload
//   updater://status             host to page: {"status": "PENDING"|"DOWNLOADED"|"DONE"|"UPTODATE"|"ERROR",
//                                              "error": text on failure}
//   updater://download-progress  host to page: {"chunkLength", "contentLength"}
//
// The network and the file work run off the event-loop thread (`UpdaterTasks`); the events are
// sent and the updater's state is changed only on it.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/release_manifest.hpp"
#include "core/result.hpp"
#include "core/shell.hpp"

namespace orvantide {

inline constexpr std::string_view kUpdaterCheckEvent = "updater://check";
inline constexpr std::string_view kUpdaterAvailableEvent = "updater://update-available";
inline constexpr std::string_view kUpdaterInstallEvent = "updater://install";
inline constexpr std::string_view kUpdaterStatusEvent = "updater://status";
inline constexpr std::string_view kUpdaterProgressEvent = "updater://download-progress";

// Packages above this are refused while they download.
inline constexpr std::size_t kMaxPackageBytes = std::size_t{512} * 1024 * 1024;

// HTTP(S) for the updater: certificate checks on, timeouts and size limits always set.
class UpdateHttp {
 public:
  virtual ~UpdateHttp() = default;
  // The body of a successful answer; an error for a failed request, a status of 400 or more, or a
  // body above `max_bytes`.
  virtual Result<std::string> fetch_text(const std::string& url, std::size_t max_bytes) = 0;
  // Streams the body to `on_data` (returning false ends the transfer as failed) and reports each
  // chunk's length with the announced length (0 when unknown) to `on_progress`.
  virtual Result<Done> download(const std::string& url, std::size_t max_bytes,
                                const std::function<bool(std::span<const std::uint8_t>)>& on_data,
                                const std::function<void(std::size_t, std::uint64_t)>& on_progress) = 0;
};

// A package being written beside the running program. Nothing replaces the program before
// `commit`; `discard` removes what was written.
class StagedPackage {
 public:
  virtual ~StagedPackage() = default;
  virtual Result<Done> write(std::span<const std::uint8_t> data) = 0;
  // Makes the package the program: written through to the disk, then put in the program's place in
  // one step. The previous program is kept until the new one has started.
  virtual Result<Done> commit() = 0;
  virtual void discard() noexcept = 0;
  // After a commit whose program could not be started: the previous program back in its place.
  virtual Result<Done> restore_previous() = 0;
};

class PackageInstaller {
 public:
  virtual ~PackageInstaller() = default;
  virtual Result<std::unique_ptr<StagedPackage>> stage() = 0;
};

class UpdaterTasks {
 public:
  virtual ~UpdaterTasks() = default;
  virtual void run_in_background(std::function<void()> work) = 0;
  virtual void run_on_main(std::function<void()> work) = 0;
};

struct UpdaterSettings {
  std::string endpoint;         // release endpoint base, e.g. "https://releases.example.com/update"
  std::string os;               // "linux", "windows"
  std::string arch;             // "x86_64", "i686", "aarch64"
  std::string current_version;  // the running program's
  std::string public_key;       // the minisign public key (build setting); empty: nothing installs
};

// A signature's trusted comment names the release it was made for ("version:1.5.0"): the offered
// version must be the signed one, so that an old signed package cannot be offered as a new release.
Result<Done> check_signed_version(std::string_view trusted_comment, std::string_view version);

class Updater final : public PageEventListener {
 public:
  Updater(UpdaterSettings settings, Shell& shell, UpdateHttp& http, PackageInstaller& installer, UpdaterTasks& tasks);
  ~Updater() override;
  Updater(const Updater&) = delete;
  Updater& operator=(const Updater&) = delete;

  // Takes the updater's requests from the page; false for every other event.
  bool on_page_event(std::string_view event, const nlohmann::json& payload) override;

  void check();
  void install();

 private:
  struct Core;
  std::shared_ptr<Core> core_;
};

}  // namespace orvantide
