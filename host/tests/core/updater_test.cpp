/*
 * Drives Updater end to end with in-memory fakes for the release server, installer, task runner
 * and shell, plus real minisign signatures from MinisignKit. A check fetches the manifest and
 * emits an offer only for a newer version. An install downloads the offer into a staged copy and
 * verifies it, commits only after the signature and its signed version both match, then
 * relaunches. If the relaunch fails, it puts the previous version back. Tests read the outcome
 * from the shell's emitted events and the installer's log.
 */
#include "core/updater.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/minisign.hpp"
#include "fake_shell.hpp"
#include "minisign_kit.hpp"

namespace orvantide {
namespace {

using testing::base64;
using testing::FakeShell;
using testing::MinisignKit;

constexpr const char* kEndpoint = "https://releases.example.com/update";
// This is the address manifest_url builds from kEndpoint for linux.
constexpr const char* kManifestUrl = "https://releases.example.com/update/linux/latest.json";
constexpr const char* kPackageUrl = "https://releases.example.com/update/linux-x86_64/orvantide-1.5.0";

// A release server in memory. A download may stop after `truncate_at` bytes with an error.
class FakeHttp : public UpdateHttp {
 public:
  // texts answers fetch_text and packages answers download, each by exact URL.
  std::map<std::string, std::string> texts, packages;
  // npos means the whole body is sent.
  std::size_t truncate_at = std::string::npos;
  // Records every download attempt, whether or not the URL exists.
  std::vector<std::string> downloads;

  Result<std::string> fetch_text(const std::string& url, std::size_t max_bytes) override {
    const auto it = texts.find(url);
    // A missing URL gives "HTTP 404", which the updater puts after its own prefix.
    if (it == texts.end()) return make_error("HTTP 404");
    if (it->second.size() > max_bytes) return make_error("the answer is too large");
    return it->second;
  }
  Result<Done> download(const std::string& url, std::size_t, const std::function<bool(std::span<const std::uint8_t>)>& on_data,
                        const std::function<void(std::size_t, std::uint64_t)>& on_progress) override {
    downloads.push_back(url);
    const auto it = packages.find(url);
    if (it == packages.end()) return make_error("HTTP 404");
    const std::string& body = it->second;
    // The body goes out in 16384-byte chunks up to truncate_at, each reported to on_progress with
    // the full body size as the total. With truncate_at 40000, chunks of 16384, 16384 and 7232
    // arrive before the early-end error.
    const std::size_t end = std::min(body.size(), truncate_at);
    for (std::size_t at = 0; at < end; at += 16384) {
      const auto n = std::min<std::size_t>(16384, end - at);
      // An on_data result of false ends the transfer with an error.
      if (!on_data({reinterpret_cast<const std::uint8_t*>(body.data() + at), n})) return make_error("stopped");
      on_progress(n, body.size());
    }
    if (end < body.size()) return make_error("the transfer ended early");
    return Done{};
  }
};

// What the installer was asked to do, in memory. Writes may fail past `space` bytes, as on a full disk.
struct InstallLog {
  // The installer owns this log, and every staged package it hands out writes into it by
  // reference, so it must outlive them.
  std::string written;
  bool staged = false, committed = false, discarded = false, restored = false;
  // With space 50000, three 16384-byte writes reach 49152, and the fourth would make 65536, so it
  // fails.
  std::size_t space = std::string::npos;
};

class FakeStaged : public StagedPackage {
 public:
  explicit FakeStaged(InstallLog& log) : log_(log) {}
  Result<Done> write(std::span<const std::uint8_t> data) override {
    if (log_.written.size() + data.size() > log_.space) return make_error("the package could not be written beside the program: No space left on device");
    log_.written.append(reinterpret_cast<const char*>(data.data()), data.size());
    return Done{};
  }
  Result<Done> commit() override {
    log_.committed = true;
    return Done{};
  }
  // Records the discard so tests can see that a failed install cleaned up its staged copy.
  void discard() noexcept override { log_.discarded = true; }
  Result<Done> restore_previous() override {
    log_.restored = true;
    return Done{};
  }

 private:
  InstallLog& log_;
};

class FakeInstaller : public PackageInstaller {
 public:
  InstallLog log;
  // Each stage call returns a new FakeStaged writing into the same log.
  Result<std::unique_ptr<StagedPackage>> stage() override {
    log.staged = true;
    return std::unique_ptr<StagedPackage>(std::make_unique<FakeStaged>(log));
  }
};

class InlineTasks : public UpdaterTasks {
 public:
  // Both run the work at once on the calling thread, so check and install finish, with their
  // events emitted, before they return.
  void run_in_background(std::function<void()> work) override { work(); }
  void run_on_main(std::function<void()> work) override { work(); }
};

class RelaunchRefusingShell : public FakeShell {
 public:
  bool refuse = false;
  // Counts each call; with refuse set the relaunch fails, which drives the path that puts the
  // previous version back.
  Result<Done> relaunch() override {
    ++relaunches;
    if (refuse) return make_error("relaunch failed: Exec format error");
    return Done{};
  }
};

std::string manifest(const std::string& version, const std::string& url, const std::string& signature) {
  // Built with nlohmann::json so values are escaped and the version is always a JSON string; the
  // offer is always for linux-x86_64.
  return nlohmann::json{{"version", version},
                        {"pub_date", "2025-03-01T10:00:00Z"},
                        {"notes", "Faster charts"},
                        {"platforms", {{"linux-x86_64", {{"url", url}, {"signature", signature}}}}}}
      .dump();
}

class UpdaterTest : public ::testing::Test {
 public:
  // Key generation runs the minisign program, so keys are made once per suite; the "other" key
  // exists for signatures the updater must refuse.
  static void SetUpTestSuite() {
    kit = new MinisignKit;
    release_pub = kit->make_key("release");
    kit->make_key("other");
    package = "\x7f" "ELF" + std::string(100000, 'p');
    old_package = "\x7f" "ELF" + std::string(90000, 'o');
  }
  static void TearDownTestSuite() { delete kit; }

  // Defaults give a running version of 1.4.9 and the release key as base64 of its .pub file; the
  // fakes are fixture members, new for each test.
  Updater make_updater(std::string current = "1.4.9", std::string public_key = base64(release_pub)) {
    return Updater({kEndpoint, "linux", "x86_64", std::move(current), std::move(public_key)}, shell, http, installer, tasks);
  }

  // Serves `body` as the 1.5.0 package with this signature, and the manifest offering it.
  void publish(const std::string& version, const std::string& body, const std::string& signature) {
    http.packages[kPackageUrl] = body;
    // The manifest carries the signature base64-encoded.
    http.texts[kManifestUrl] = manifest(version, kPackageUrl, base64(signature));
  }

  // The status events sent, as "STATUS" or "ERROR: text"; "available <version>" for an offer.
  std::vector<std::string> events() const {
    std::vector<std::string> out;
    for (const auto& [name, payload] : shell.emitted) {
      if (name == kUpdaterStatusEvent) {
        out.push_back(payload.contains("error") ? "ERROR: " + payload["error"].get<std::string>()
                                                : payload["status"].get<std::string>());
      } else if (name == kUpdaterAvailableEvent) {
        out.push_back("available " + payload["version"].get<std::string>());
      }
    }
    return out;
  }

  static inline MinisignKit* kit = nullptr;
  static inline std::string release_pub, package, old_package;
  RelaunchRefusingShell shell;
  FakeHttp http;
  FakeInstaller installer;
  InlineTasks tasks;
};

TEST_F(UpdaterTest, ANewerSignedReleaseIsOfferedDownloadedVerifiedPutInPlaceAndStarted) {
  publish("1.5.0", package, kit->sign("release", package, "version:1.5.0 file:orvantide-1.5.0"));
  auto updater = make_updater();
  // on_page_event returns true for events the updater handles and false for others, as the last
  // line shows.
  EXPECT_TRUE(updater.on_page_event(kUpdaterCheckEvent, nullptr));
  ASSERT_EQ(events(), (std::vector<std::string>{"available 1.5.0"}));
  // The offer's payload renames pub_date to date and notes to body.
  EXPECT_EQ(shell.emitted.back().second,
            (nlohmann::json{{"version", "1.5.0"}, {"date", "2025-03-01T10:00:00Z"}, {"body", "Faster charts"}}));

  EXPECT_TRUE(updater.on_page_event(kUpdaterInstallEvent, nullptr));
  EXPECT_EQ(installer.log.written, package);
  EXPECT_TRUE(installer.log.committed);
  EXPECT_EQ(shell.relaunches, 1);
  // This shell's relaunch returns (a real one replaces the program), so the install reports done.
  EXPECT_EQ(events(), (std::vector<std::string>{"available 1.5.0", "PENDING", "DOWNLOADED", "DONE"}));

  // The progress events' chunk lengths must add up to the package size, and each one carries the
  // full size as contentLength.
  std::uint64_t progressed = 0;
  for (const auto& [name, payload] : shell.emitted) {
    if (name != kUpdaterProgressEvent) continue;
    progressed += payload["chunkLength"].get<std::uint64_t>();
    EXPECT_EQ(payload["contentLength"], package.size());
  }
  EXPECT_EQ(progressed, package.size());
  EXPECT_FALSE(updater.on_page_event("deep-link", "orvantide://auth"));
}

TEST_F(UpdaterTest, OnlyNewerVersionsAreOffered) {
  // Each row is the running version, the offered version and the single expected event. Because a
  // release sorts above its own pre-release, 1.5.0-rc.1 is not offered to 1.5.0, but 1.5.0 is
  // offered to 1.5.0-rc.1.
  for (const auto& [running, offered, answer] : std::vector<std::tuple<std::string, std::string, std::string>>{
           {"1.4.9", "1.4.9", "UPTODATE"},
           {"1.4.9", "1.4.8", "UPTODATE"},
           {"1.4.9", "1.4.10", "available 1.4.10"},
           {"1.5.0", "1.5.0-rc.1", "UPTODATE"},
           {"1.5.0-rc.1", "1.5.0", "available 1.5.0"}}) {
    // One fixture serves every row, so earlier events are cleared here and publish overwrites the
    // manifest.
    shell.emitted.clear();
    publish(offered, package, kit->sign("release", package, "version:" + offered));
    auto updater = make_updater(running);
    updater.check();
    EXPECT_EQ(events(), std::vector<std::string>{answer}) << running << " offered " << offered;
  }
}

TEST_F(UpdaterTest, WithoutAnOfferNothingInstalls) {
  publish("1.4.9", package, kit->sign("release", package, "version:1.4.9"));
  auto updater = make_updater();
  updater.install();  // never checked
  updater.check();    // the same version: nothing offered
  updater.install();
  EXPECT_EQ(events(), (std::vector<std::string>{"ERROR: no update has been offered; check for updates first", "UPTODATE",
                                                "ERROR: no update has been offered; check for updates first"}));
  // Neither refused install staged anything or started a download.
  EXPECT_FALSE(installer.log.staged);
  EXPECT_TRUE(http.downloads.empty());
}

TEST_F(UpdaterTest, AnOfferIsInstalledOnce) {
  // The unusable signature makes the first install fail, and the second then finds no offer, so an
  // install attempt uses up the offer even when it fails.
  publish("1.5.0", package, "corrupt");
  auto updater = make_updater();
  updater.check();
  updater.install();
  updater.install();
  EXPECT_EQ(events().back(), "ERROR: no update has been offered; check for updates first");
}

// Nothing is published yet, so the first check gets the fake's 404 behind a "could not be fetched"
// prefix, while a parse failure is reported with the parser's own message.
TEST_F(UpdaterTest, AFailedCheckIsAnError) {
  auto updater = make_updater();
  updater.check();
  http.texts[kManifestUrl] = "<html>maintenance</html>";
  updater.check();
  EXPECT_EQ(events(), (std::vector<std::string>{"ERROR: the release manifest could not be fetched: HTTP 404",
                                                "ERROR: the release manifest is not JSON"}));
}

// name becomes the test's name, publish sets up what must be refused, and error is a prefix of the
// expected message.
struct Refusal {
  std::string name;
  // Publishes what is refused (given the kit and the package).
  std::function<void(UpdaterTest&, MinisignKit&)> publish;
  std::string error;
};

// Combines the fixture with a parameter, so each row gets a fresh fixture and fresh fakes.
class UpdaterRefusal : public UpdaterTest, public ::testing::WithParamInterface<Refusal> {};

// Each refusal ends in one ERROR after PENDING; the program is never replaced or restarted.
TEST_P(UpdaterRefusal, EndsInAnErrorAndReplacesNothing) {
  GetParam().publish(*this, *kit);
  auto updater = make_updater();
  updater.check();
  ASSERT_EQ(events(), std::vector<std::string>{"available 1.5.0"});
  updater.install();
  const auto seen = events();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[1], "PENDING");
  // rfind at position 0 tests that the message starts with the expected text, since some messages
  // go on to name key ids.
  EXPECT_EQ(seen[2].rfind("ERROR: " + GetParam().error, 0), 0u) << seen[2];
  EXPECT_FALSE(installer.log.committed);
  EXPECT_EQ(shell.relaunches, 0);
  // A refusal found before staging leaves nothing to discard; once a staged copy exists it must be
  // discarded.
  if (installer.log.staged) {
    EXPECT_TRUE(installer.log.discarded);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, UpdaterRefusal,
    ::testing::Values(
        Refusal{"NotASignature", [](UpdaterTest& fixture, MinisignKit&) {
                  fixture.publish("1.5.0", fixture.package, "not a signature");
                },
                "the release's signature is unusable: the signature is not a minisign signature"},
        Refusal{"SignedByAnotherKey", [](UpdaterTest& fixture, MinisignKit& kit) {
                  fixture.publish("1.5.0", fixture.package, kit.sign("other", fixture.package, "version:1.5.0"));
                },
                "the package was signed with another key"},
        Refusal{"LegacySignature", [](UpdaterTest& fixture, MinisignKit& kit) {
                  fixture.publish("1.5.0", fixture.package, kit.sign("release", fixture.package, "version:1.5.0", true));
                },
                "the signature uses minisign's legacy unhashed form (\"Ed\"), which is not accepted"},
        Refusal{"OneByteChanged", [](UpdaterTest& fixture, MinisignKit& kit) {
                  auto altered = fixture.package;
                  // The signature covers the original bytes while the altered copy is served, so
                  // only the content check can tell them apart.
                  altered[5000] = 'q';
                  fixture.publish("1.5.0", altered, kit.sign("release", fixture.package, "version:1.5.0"));
                },
                "the package's signature does not match its contents"},
        Refusal{"TruncatedDownload", [](UpdaterTest& fixture, MinisignKit& kit) {
                  fixture.publish("1.5.0", fixture.package, kit.sign("release", fixture.package, "version:1.5.0"));
                  // 40000 bytes arrive, then the transfer fails.
                  fixture.http.truncate_at = 40000;
                },
                "the package could not be downloaded: the transfer ended early"},
        Refusal{"DiskFull", [](UpdaterTest& fixture, MinisignKit& kit) {
                  fixture.publish("1.5.0", fixture.package, kit.sign("release", fixture.package, "version:1.5.0"));
                  fixture.installer.log.space = 50000;
                },
                "the package could not be written beside the program: No space left on device"},
        // A genuinely signed older package offered under a newer version number.
        Refusal{"OldPackageOfferedAsNew", [](UpdaterTest& fixture, MinisignKit& kit) {
                  // The signature is genuine for these exact bytes; only the version in its
                  // trusted comment differs from the manifest's.
                  fixture.publish("1.5.0", fixture.package, kit.sign("release", fixture.package, "version:1.4.0 file:orvantide-1.4.0"));
                },
                "the package was signed for version 1.4.0, not for the offered 1.5.0"},
        Refusal{"SignatureNamesNoVersion", [](UpdaterTest& fixture, MinisignKit& kit) {
                  fixture.publish("1.5.0", fixture.package, kit.sign("release", fixture.package, "file:orvantide"));
                },
                "the package's signature does not name the release's version"},
        Refusal{"PackageMissing", [](UpdaterTest& fixture, MinisignKit& kit) {
                  fixture.publish("1.5.0", fixture.package, kit.sign("release", fixture.package, "version:1.5.0"));
                  // The manifest still offers the package, but its URL now answers 404.
                  fixture.http.packages.clear();
                },
                "the package could not be downloaded: HTTP 404"}),
    [](const auto& p) { return p.param.name; });

TEST_F(UpdaterTest, ErrorsNameTheOtherKey) {
  publish("1.5.0", package, kit->sign("other", package, "version:1.5.0"));
  auto updater = make_updater();
  updater.check();
  updater.install();
  const auto last = events().back();
  // The other key's .pub text is read back from the kit's folder because make_key's returned text
  // was not kept; the message must show both key ids as key_id_hex prints them.
  const auto other = parse_minisign_public_key(testing::read_text(kit->folder() + "/other.pub")).value();
  const auto release = parse_minisign_public_key(release_pub).value();
  EXPECT_EQ(last, "ERROR: the package was signed with another key (key id " + key_id_hex(other.id) + ", expected " +
                      key_id_hex(release.id) + ")");
}

TEST_F(UpdaterTest, ABuildWithoutAPublicKeyInstallsNothing) {
  publish("1.5.0", package, kit->sign("release", package, "version:1.5.0"));
  // With an empty public key the install is refused before any download starts.
  auto updater = make_updater("1.4.9", "");
  updater.check();
  updater.install();
  EXPECT_EQ(events().back(), "ERROR: this build has no update public key; updates cannot be verified");
  EXPECT_TRUE(http.downloads.empty());
}

TEST_F(UpdaterTest, AnHttpPackageFromAnHttpsEndpointIsNeverOffered) {
  // The package address is http while the endpoint is https, so the check itself fails and no
  // offer is kept for install.
  http.texts[kManifestUrl] = manifest("1.5.0", "http://releases.example.com/p", base64(kit->sign("release", package, "version:1.5.0")));
  auto updater = make_updater();
  updater.check();
  updater.install();
  EXPECT_EQ(events(), (std::vector<std::string>{
                          "ERROR: the package address http://releases.example.com/p is not https, while the release endpoint is",
                          "ERROR: no update has been offered; check for updates first"}));
}

TEST_F(UpdaterTest, WhenTheNewVersionCannotStartThePreviousOneIsPutBack) {
  publish("1.5.0", package, kit->sign("release", package, "version:1.5.0"));
  shell.refuse = true;
  auto updater = make_updater();
  updater.check();
  updater.install();
  // The new version was committed before the relaunch failed, and the staged package was then
  // asked to restore the previous one.
  EXPECT_TRUE(installer.log.committed);
  EXPECT_TRUE(installer.log.restored);
  EXPECT_EQ(events().back(),
            "ERROR: the new version could not be started (relaunch failed: Exec format error); the previous version was put back");
}

// check_signed_version finds a "version:" field in the trusted comment, including among
// tab-separated fields, and needs it to equal the offered version exactly. A field that only ends
// in "version:" does not count, and neither does an empty comment.
TEST(SignedVersion, IsReadFromTheTrustedComment) {
  EXPECT_TRUE(check_signed_version("version:1.5.0", "1.5.0"));
  EXPECT_TRUE(check_signed_version("timestamp:1700000000\tfile:orvantide\tversion:1.5.0-rc.1", "1.5.0-rc.1"));
  EXPECT_FALSE(check_signed_version("version:1.5.0-rc.1", "1.5.0"));
  EXPECT_FALSE(check_signed_version("version:1.5.0", "1.5.0-rc.1"));
  EXPECT_FALSE(check_signed_version("myversion:1.5.0", "1.5.0"));
  EXPECT_FALSE(check_signed_version("", "1.5.0"));
}

}  // namespace
}  // namespace orvantide
