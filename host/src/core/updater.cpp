/*
 * Drives the updater for the page. A check fetches the release manifest in the background and
 * answers on the event loop with an offer or a status. An install takes that one offer, downloads
 * it into a staged package while verifying its minisign signature, commits it and relaunches. Core
 * holds the settings, the services and the pending offer, and Updater only forwards to it. Each
 * background task captures a shared pointer to Core, so Core outlives an Updater destroyed while
 * work is still running, and every change to offer or installing happens in a run_on_main
 * callback.
 */
#include "core/updater.hpp"

#include <chrono>
#include <utility>

#include "core/minisign.hpp"
#include "core/semver.hpp"

namespace orvantide {

namespace {

// While downloading, progress events go out at most once per this interval; the chunks in between
// are summed.
constexpr auto kProgressEvery = std::chrono::milliseconds(100);

bool starts_with_ci(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    const char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
    if (c != prefix[i]) return false;
  }
  return true;
}

// False when either version does not parse, so a version that cannot be read is never offered or
// installed; "1.5.0" against "1.4.9" is true, and "1.5.0" against "1.5.0" is false.
bool is_newer(std::string_view offered, std::string_view running) {
  const auto a = parse_semver(offered);
  const auto b = parse_semver(running);
  return a && b && compare(*a, *b) > 0;
}

}  // namespace

// Reads the trusted comment as tokens separated by spaces or tabs and decides on the first token
// that starts with "version:". For "timestamp:17 version:1.5.0 file:pkg", offering 1.5.0 passes
// and offering 1.4.0 fails. Consecutive separators give empty tokens, which simply do not match.
Result<Done> check_signed_version(std::string_view trusted_comment, std::string_view version) {
  constexpr std::string_view kKey = "version:";
  std::size_t pos = 0;
  while (pos < trusted_comment.size()) {
    const auto end = trusted_comment.find_first_of(" \t", pos);
    const auto token = trusted_comment.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    if (token.starts_with(kKey)) {
      const auto signed_version = token.substr(kKey.size());
      if (signed_version == version) return Done{};
      // The signed value is cut to 64 characters in the message, so a long comment cannot bloat
      // the error.
      return make_error("the package was signed for version " + std::string(signed_version.substr(0, 64)) +
                        ", not for the offered " + std::string(version));
    }
    if (end == std::string_view::npos) break;
    pos = end + 1;
  }
  // A comment with no version token is refused outright.
  return make_error("the package's signature does not name the release's version");
}

// Derives from enable_shared_from_this so each task can hold a shared pointer to Core; Core must
// therefore always be owned by a shared_ptr, which the Updater constructor provides.
struct Updater::Core : std::enable_shared_from_this<Updater::Core> {
  Core(UpdaterSettings s, Shell& sh, UpdateHttp& h, PackageInstaller& i, UpdaterTasks& t)
      : settings(std::move(s)), shell(sh), http(h), installer(i), tasks(t) {}

  // The services are referenced, not owned, so they must outlive every task still queued for this
  // Core.
  UpdaterSettings settings;
  Shell& shell;
  UpdateHttp& http;
  PackageInstaller& installer;
  UpdaterTasks& tasks;
  // Touched on the event-loop thread only.
  std::optional<ReleaseOffer> offer;
  // True from the PENDING status until the install fails or the relaunch returns; a second install
  // during that time is refused.
  bool installing = false;

  // The manifest's target key, for example "linux-x86_64".
  std::string target() const { return settings.os + "-" + settings.arch; }

  // A status event carries only the name; failed adds the error text under the status "ERROR".
  void status(std::string_view name) { shell.emit(kUpdaterStatusEvent, {{"status", name}}); }
  void failed(const std::string& error) { shell.emit(kUpdaterStatusEvent, {{"status", "ERROR"}, {"error", error}}); }

  // Background: the manifest, read and compared with the running version.
  Result<std::optional<ReleaseOffer>> fetch_offer() {
    // The manifest URL names the platform, the architecture and the running version.
    const auto url = manifest_url(settings.endpoint, settings.os, settings.arch, settings.current_version);
    auto body = http.fetch_text(url, kMaxManifestBytes);
    if (!body) return make_error("the release manifest could not be fetched: " + body.error());
    auto read = parse_release_manifest(body.value(), target(), starts_with_ci(settings.endpoint, "https://"));
    if (!read) return make_error(read.error());
    // An offer that is not newer than the running version yields an empty optional, which check
    // reports to the page as UPTODATE.
    if (!is_newer(read.value().version, settings.current_version)) return std::optional<ReleaseOffer>();
    return std::optional<ReleaseOffer>(std::move(read).value());
  }

  // Background: download, verify and put in place. Nothing replaces the program unless every
  // check passed.
  Result<std::shared_ptr<StagedPackage>> download_and_stage(const ReleaseOffer& release) {
    // Every check that needs no download comes first (key, signature, verifier, signed version),
    // so a bad release fails before anything is staged.
    if (settings.public_key.empty()) return make_error("this build has no update public key; updates cannot be verified");
    auto key = parse_minisign_public_key(settings.public_key);
    if (!key) return make_error("the build's update public key is unusable: " + key.error());
    auto signature = parse_minisign_signature(release.signature);
    if (!signature) return make_error("the release's signature is unusable: " + signature.error());
    auto verifier = MinisignVerifier::start(key.value(), signature.value());
    if (!verifier) return make_error(verifier.error());
    // The offered version must equal the one named in the signature's trusted comment.
    if (auto signed_version = check_signed_version(signature.value().trusted_comment, release.version); !signed_version) {
      return make_error(signed_version.error());
    }

    auto staged_result = installer.stage();
    if (!staged_result) return make_error(staged_result.error());
    // The staged package moves into a shared pointer so that the copyable main-thread callback can
    // capture it later.
    std::shared_ptr<StagedPackage> staged = std::move(staged_result).value();

    // These are shared by the callbacks below, which run during the transfer; write_error is the
    // only way a write failure gets out of on_data.
    std::string write_error;
    std::size_t unreported = 0;
    std::uint64_t announced = 0;
    auto last_report = std::chrono::steady_clock::now();
    auto self = shared_from_this();
    // Sends the summed chunk lengths together with the announced total, at most once per
    // kProgressEvery unless forced. With 16 KiB chunks arriving every 10 ms, about ten chunks add
    // up to one 160 KiB event. A forced final call sends any remainder, and nothing is sent when
    // nothing is pending.
    const auto report = [&](bool force) {
      const auto now = std::chrono::steady_clock::now();
      if (unreported == 0 || (!force && now - last_report < kProgressEvery)) return;
      const nlohmann::json payload{{"chunkLength", unreported}, {"contentLength", announced}};
      // The payload is copied into the task because unreported and announced change before the
      // event loop runs it.
      tasks.run_on_main([self, payload] { self->shell.emit(kUpdaterProgressEvent, payload); });
      unreported = 0;
      last_report = now;
    };
    auto downloaded = http.download(
        release.url, kMaxPackageBytes,
        [&](std::span<const std::uint8_t> data) {
          // Each chunk goes to the verifier before it is written, so the signature covers exactly
          // the bytes that were staged.
          verifier.value().update(data);
          if (auto written = staged->write(data); !written) {
            write_error = written.error();
            // Returning false ends the transfer, which the download then also reports as failed.
            return false;
          }
          return true;
        },
        [&](std::size_t chunk, std::uint64_t content_length) {
          unreported += chunk;
          announced = content_length;
          report(false);
        });
    // Flushes the last progress even when the transfer failed.
    report(true);
    // The write error is checked before the download's own error because a stopped transfer fails
    // too, and the write error says why it stopped.
    if (!write_error.empty()) {
      staged->discard();
      return make_error(write_error);
    }
    if (!downloaded) {
      staged->discard();
      return make_error("the package could not be downloaded: " + downloaded.error());
    }
    // The signature is checked only after the whole body has arrived; on any failure the staged
    // files are discarded and the running program is left untouched.
    if (auto verified = verifier.value().finish(); !verified) {
      staged->discard();
      return make_error(verified.error());
    }
    return staged;
  }

  // The fetch runs in the background and its result is acted on only on the event loop. An error
  // becomes ERROR; no newer release clears any earlier offer and reports UPTODATE; a newer release
  // replaces the offer and is announced.
  void check() {
    auto self = shared_from_this();
    tasks.run_in_background([self] {
      auto answer = self->fetch_offer();
      self->tasks.run_on_main([self, answer = std::move(answer)]() mutable {
        if (!answer) {
          self->failed(answer.error());
          return;
        }
        auto& found = answer.value();
        if (!found) {
          self->offer.reset();
          self->status("UPTODATE");
          return;
        }
        self->offer = *found;
        self->shell.emit(kUpdaterAvailableEvent,
                         {{"version", found->version}, {"date", found->date}, {"body", found->notes}});
      });
    });
  }

  // Runs on the event loop. It refuses while another install is running or when no offer is
  // pending, then checks the version again before downloading in the background.
  void install() {
    if (installing) {
      failed("an update is already being installed");
      return;
    }
    if (!offer) {
      failed("no update has been offered; check for updates first");
      return;
    }
    // One install per offer.
    ReleaseOffer release = std::move(*offer);
    // The offer is used up whatever follows, so a failed install needs a new check before another
    // try.
    offer.reset();
    if (!is_newer(release.version, settings.current_version)) {
      failed("version " + release.version + " is not newer than the running " + settings.current_version);
      return;
    }
    installing = true;
    status("PENDING");
    auto self = shared_from_this();
    tasks.run_in_background([self, release = std::move(release)] {
      auto staged = self->download_and_stage(release);
      if (!staged) {
        self->tasks.run_on_main([self, error = staged.error()] {
          self->installing = false;
          self->failed(error);
        });
        return;
      }
      auto package = std::move(staged).value();
      // DOWNLOADED is sent before commit, which also runs in the background; the relaunch and any
      // restore happen on the event loop.
      self->tasks.run_on_main([self] { self->status("DOWNLOADED"); });
      auto committed = package->commit();
      self->tasks.run_on_main([self, package, committed = std::move(committed)] {
        if (!committed) {
          self->installing = false;
          self->failed("the new version could not be put in place: " + committed.error());
          return;
        }
        // The running program is replaced by a fresh start of the new one: on Linux a successful
        // relaunch does not return. A shell that restarts the program later answers here.
        auto relaunched = self->shell.relaunch();
        // Cleared before the result is handled, so after a failed relaunch another install can run
        // once a new check offers a release.
        self->installing = false;
        if (relaunched) {
          self->status("DONE");
          return;
        }
        // The relaunch failed: the previous program is put back, and the error reports whether
        // that worked as well.
        auto restored = package->restore_previous();
        self->failed("the new version could not be started (" + relaunched.error() + "); " +
                     (restored ? std::string("the previous version was put back")
                               : "the previous version could not be put back: " + restored.error()));
      });
    });
  }
};

// Core is made with make_shared, which shared_from_this requires.
Updater::Updater(UpdaterSettings settings, Shell& shell, UpdateHttp& http, PackageInstaller& installer,
                 UpdaterTasks& tasks)
    : core_(std::make_shared<Core>(std::move(settings), shell, http, installer, tasks)) {}

// Defined here, where Core is a complete type, because the header only declares it.
Updater::~Updater() = default;

// The payload is ignored and only the check and install events are taken; each is answered later
// through events, not through the return value.
bool Updater::on_page_event(std::string_view event, const nlohmann::json&) {
  if (event == kUpdaterCheckEvent) {
    check();
    return true;
  }
  if (event == kUpdaterInstallEvent) {
    install();
    return true;
  }
  return false;
}

void Updater::check() { core_->check(); }
void Updater::install() { core_->install(); }

}  // namespace orvantide
