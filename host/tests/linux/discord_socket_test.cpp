/*
 * Tests the Linux Discord IPC client against a fake peer that listens on a Unix socket in a
 * temporary runtime folder. connect_discord finds the socket, sends a handshake and waits for the
 * peer's answer. DiscordState then sends activities, and pump_incoming reads what the peer sends
 * once incoming_fd is readable. CommandDispatcher routes update_discord_presence to that state and
 * answers null whether or not a peer is there. The fake peer runs its accept-and-read loop on its
 * own thread. It shares its connection and received frames with the test under one mutex, with a
 * condition variable to wait for new frames.
 */
#include "platform/linux/discord_socket.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "core/commands.hpp"
#include "core/discord.hpp"
#include "temp_dir.hpp"

namespace orvantide::linux_platform {
namespace {

using namespace std::chrono_literals;

constexpr const char* kAppId = "1234567890123456789";

// A stand-in for the Discord desktop client on a Unix socket: it records every frame it receives
// and answers the handshake as told.
class FakeDiscordPeer {
 public:
  // Ready answers with a READY dispatch, Refuse with a Close frame and Oversized with a bare
  // header. Silent answers nothing, so the client's handshake wait has to end by timeout.
  enum class Answer { Ready, Silent, Refuse, Oversized };

  FakeDiscordPeer(const std::string& path, Answer answer) : answer_(answer) {
    listen_fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The copy leaves the last byte of sun_path zero from the value-initialised address, so an
    // overlong path is cut short but still terminated.
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    // The parent folders are made first so the Flatpak form, with its extra subfolders, can be
    // bound too.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || listen(listen_fd_, 4) != 0) {
      throw std::runtime_error("fake peer cannot listen at " + path);
    }
    thread_ = std::thread([this] { serve(); });
  }
  // stop_ is set and the connection and listener are shut down first, so that a serve thread
  // blocked in accept or recv returns and join can finish.
  ~FakeDiscordPeer() {
    stop_ = true;
    disconnect();
    shutdown(listen_fd_, SHUT_RDWR);
    ::close(listen_fd_);
    thread_.join();
  }

  // Waits until `count` frames have arrived; returns them.
  std::vector<DiscordFrame> frames(std::size_t count, std::chrono::milliseconds timeout = 5s) {
    std::unique_lock lock(mutex_);
    // Returns whatever has arrived when the timeout ends, which may be fewer than count, so
    // callers check the size.
    changed_.wait_for(lock, timeout, [&] { return received_.size() >= count; });
    return received_;
  }

  void send(const std::string& bytes) {
    std::lock_guard lock(mutex_);
    // MSG_NOSIGNAL stops a send to a closed connection from raising SIGPIPE in the test process.
    if (conn_ >= 0) (void)::send(conn_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  }

  void disconnect() {
    std::lock_guard lock(mutex_);
    // Only shuts the connection down; serve then sees recv return 0, closes the descriptor and
    // resets conn_.
    if (conn_ >= 0) shutdown(conn_, SHUT_RDWR);
  }

 private:
  void serve() {
    // Serves a single client for the life of the object; later connections are never accepted.
    const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    {
      std::lock_guard lock(mutex_);
      conn_ = fd;
    }
    DiscordFrameDecoder decoder;
    char buffer[4096];
    while (!stop_) {
      const ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
      if (n <= 0) break;
      // Bytes are fed in whatever pieces recv returns; the decoder keeps partial frames between
      // calls, and a decoding error ends the loop.
      auto frames = decoder.feed(std::string_view(buffer, static_cast<std::size_t>(n)));
      if (!frames) break;
      for (auto& frame : frames.value()) {
        // The reply is sent before the handshake is recorded, so once a test sees the handshake
        // frame, its answer has already been sent.
        if (frame.opcode == DiscordOpcode::Handshake) answer_handshake();
        std::lock_guard lock(mutex_);
        received_.push_back(frame);
      }
      changed_.notify_all();
    }
    // The descriptor is closed under the lock so send and disconnect never use it after it is
    // closed.
    std::lock_guard lock(mutex_);
    ::close(fd);
    conn_ = -1;
  }

  void answer_handshake() {
    switch (answer_) {
      case Answer::Ready:
        send(encode_discord_frame(DiscordOpcode::Frame,
                                  R"({"cmd":"DISPATCH","evt":"READY","data":{"v":1,"user":{"id":"1","username":"trader"}}})"));
        break;
      case Answer::Refuse:
        send(encode_discord_frame(DiscordOpcode::Close, R"({"code":4000,"message":"Invalid Client ID"})"));
        break;
      case Answer::Oversized: {
        std::string header(8, '\0');
        header[0] = 1;
        // An eight-byte header with no body; connect_discord is expected to return nullptr for it.
        header[4] = header[5] = header[6] = header[7] = '\x7f';
        send(header);
        break;
      }
      case Answer::Silent:
        break;
    }
  }

  Answer answer_;
  int listen_fd_ = -1;
  int conn_ = -1;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<DiscordFrame> received_;
  std::thread thread_;
};

// Discord's folders point at a fresh folder for each test.
class DiscordSocket : public ::testing::Test {
 protected:
  // All four variables are cleared so only XDG_RUNTIME_DIR, pointing at this test's folder, leads
  // to a socket; the saved values are restored in TearDown.
  void SetUp() override {
    for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR", "TMP", "TEMP"}) {
      if (const char* v = std::getenv(name)) saved_[name] = v;
      unsetenv(name);
    }
    setenv("XDG_RUNTIME_DIR", dir_.path().c_str(), 1);
  }
  void TearDown() override {
    unsetenv("XDG_RUNTIME_DIR");
    for (const auto& [name, value] : saved_) setenv(name.c_str(), value.c_str(), 1);
  }
  // A non-empty sub must end in a slash: "app/com.discordapp.Discord/" gives
  // "<dir>/app/com.discordapp.Discord/discord-ipc-0".
  std::string socket_path(const std::string& sub = "") const { return dir_.path() + "/" + sub + "discord-ipc-0"; }

  testing::TempDir dir_;
  std::map<std::string, std::string> saved_;
};

nlohmann::json body(const DiscordFrame& frame) { return nlohmann::json::parse(frame.body); }

bool readable(int fd, int timeout_ms) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, timeout_ms) == 1;
}

TEST_F(DiscordSocket, HandshakeThenTheStartUpActivityThenEachUpdateFromTheProgramsStart) {
  FakeDiscordPeer peer(socket_path(), FakeDiscordPeer::Answer::Ready);
  // The second argument is the start time that every activity carries; it appears as
  // timestamps.start 1760000000 in both activity frames below.
  DiscordState state(connect_discord(kAppId, 4242, 2s), 1760000000);
  ASSERT_TRUE(state.connected());
  state.show_startup_activity();
  DeepLinkState links;
  CommandDispatcher commands(links, state);
  const auto result = commands.dispatch("update_discord_presence", {{"details", "Analyzing AAPL"}, {"activityState", "Researching Stock"}});
  ASSERT_TRUE(result);
  EXPECT_EQ(result.value(), nullptr);

  // Frame 0 is the handshake, frame 1 the start-up activity from show_startup_activity, and frame
  // 2 the dispatched update.
  const auto frames = peer.frames(3);
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0].opcode, DiscordOpcode::Handshake);
  EXPECT_EQ(body(frames[0]), (nlohmann::json{{"v", 1}, {"client_id", kAppId}}));
  const auto assets = nlohmann::json{{"large_image", "orvantide_logo"}, {"large_text", "Orvantide"}};
  std::vector<std::string> nonces;
  for (const auto& [index, details, line] : std::vector<std::tuple<int, std::string, std::string>>{
           {1, "Analyzing Markets", "Trading Intelligence Platform"}, {2, "Analyzing AAPL", "Researching Stock"}}) {
    const auto message = body(frames[static_cast<std::size_t>(index)]);
    EXPECT_EQ(frames[static_cast<std::size_t>(index)].opcode, DiscordOpcode::Frame);
    EXPECT_EQ(message["cmd"], "SET_ACTIVITY");
    EXPECT_EQ(message["args"]["pid"], 4242);
    EXPECT_EQ(message["args"]["activity"],
              (nlohmann::json{{"details", details}, {"state", line}, {"timestamps", {{"start", 1760000000}}}, {"assets", assets}}));
    nonces.push_back(message["nonce"].get<std::string>());
  }
  // Each request must carry its own nonce.
  EXPECT_NE(nonces[0], nonces[1]);
}

TEST_F(DiscordSocket, FindsTheFlatpakSocket) {
  FakeDiscordPeer peer(socket_path("app/com.discordapp.Discord/"), FakeDiscordPeer::Answer::Ready);
  EXPECT_NE(connect_discord(kAppId, 1, 2s), nullptr);
}

TEST_F(DiscordSocket, AnswersPingsWithPongs) {
  FakeDiscordPeer peer(socket_path(), FakeDiscordPeer::Answer::Ready);
  DiscordState state(connect_discord(kAppId, 1, 2s), 1);
  ASSERT_TRUE(state.connected());
  // The ping's body must come back unchanged in the pong.
  peer.send(encode_discord_frame(DiscordOpcode::Ping, R"({"n":7})"));
  ASSERT_TRUE(readable(state.incoming_fd(), 5000));
  state.pump_incoming();
  const auto frames = peer.frames(2);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[1].opcode, DiscordOpcode::Pong);
  EXPECT_EQ(frames[1].body, R"({"n":7})");
}

// A peer that goes away: the program keeps running and every later command still answers null.
TEST_F(DiscordSocket, APeerThatDisconnectsLeavesCommandsAnsweringNull) {
  for (const bool midFrame : {false, true}) {
    FakeDiscordPeer peer(socket_path(), FakeDiscordPeer::Answer::Ready);
    DiscordState state(connect_discord(kAppId, 1, 2s), 1);
    ASSERT_TRUE(state.connected());
    const int fd = state.incoming_fd();
    // With midFrame set, only the first 11 bytes of a frame arrive, so the client holds a partial
    // frame when the connection ends.
    if (midFrame) peer.send(encode_discord_frame(DiscordOpcode::Frame, R"({"cmd":"SET_ACTIVITY"})").substr(0, 11));
    peer.disconnect();
    DeepLinkState links;
    CommandDispatcher commands(links, state);
    // Writing to the closed connection must not raise SIGPIPE.
    for (int i = 0; i < 3; ++i) {
      const auto result = commands.dispatch("update_discord_presence", {{"details", "a"}, {"activityState", "b"}});
      ASSERT_TRUE(result);
      EXPECT_EQ(result.value(), nullptr);
    }
    ASSERT_TRUE(readable(fd, 5000));
    state.pump_incoming();
    // Pumped twice before the check; once the end of the connection has been read, the state drops
    // its descriptor and reports -1.
    state.pump_incoming();
    EXPECT_EQ(state.incoming_fd(), -1);
    EXPECT_EQ(commands.dispatch("update_discord_presence", {{"details", "a"}, {"activityState", "b"}}).value(), nullptr);
    // The socket file outlives the peer, so it is removed before the next round binds the same
    // path.
    std::filesystem::remove(socket_path());
  }
}

TEST_F(DiscordSocket, NoPeerMeansNoPresenceAndNullAnswers) {
  DiscordState state(connect_discord(kAppId, 1, 2s), 1);
  EXPECT_FALSE(state.connected());
  state.show_startup_activity();
  DeepLinkState links;
  CommandDispatcher commands(links, state);
  const auto result = commands.dispatch("update_discord_presence", {{"details", "a"}, {"activityState", "b"}});
  ASSERT_TRUE(result);
  EXPECT_EQ(result.value(), nullptr);
}

TEST_F(DiscordSocket, AHandshakeThatFailsLeavesNoConnection) {
  for (const auto answer : {FakeDiscordPeer::Answer::Silent, FakeDiscordPeer::Answer::Refuse, FakeDiscordPeer::Answer::Oversized}) {
    FakeDiscordPeer peer(socket_path(), answer);
    const auto started = std::chrono::steady_clock::now();
    // Each failing answer must give nullptr, and the 300 ms limit must keep every case far below 5
    // s, including the silent peer.
    EXPECT_EQ(connect_discord(kAppId, 1, 300ms), nullptr);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    std::filesystem::remove(socket_path());
  }
}

TEST(DiscordSocketCandidates, FollowTheFoldersDiscordUses) {
  // XDG_RUNTIME_DIR and TEMP name the same folder, and TMPDIR has a trailing slash.
  const std::map<std::string, std::string> env{{"XDG_RUNTIME_DIR", "/run/user/1000"}, {"TMPDIR", "/var/tmp/"}, {"TEMP", "/run/user/1000"}};
  const auto paths = discord_socket_candidates([&](const char* name) -> const char* {
    const auto it = env.find(name);
    return it == env.end() ? nullptr : it->second.c_str();
  });
  ASSERT_EQ(paths.size(), 90u);  // three folders (the repeated one once, /tmp last), three forms, ten numbers
  EXPECT_EQ(paths[0], "/run/user/1000/discord-ipc-0");
  EXPECT_EQ(paths[9], "/run/user/1000/discord-ipc-9");
  EXPECT_EQ(paths[10], "/run/user/1000/app/com.discordapp.Discord/discord-ipc-0");
  EXPECT_EQ(paths[20], "/run/user/1000/snap.discord/discord-ipc-0");
  // The trailing slash of TMPDIR is not doubled; the second folder starts at index 30 with
  // /var/tmp/discord-ipc-0.
  EXPECT_EQ(paths[30], "/var/tmp/discord-ipc-0");
  // /tmp comes last, at 2 folders × 30 paths = 60; within each folder, the plain, Flatpak and Snap
  // forms start at offsets 0, 10 and 20.
  EXPECT_EQ(paths[60], "/tmp/discord-ipc-0");

  // With no variables set, only /tmp is left: 1 folder × 3 forms × 10 numbers = 30 paths.
  const auto bare = discord_socket_candidates([](const char*) -> const char* { return nullptr; });
  ASSERT_EQ(bare.size(), 30u);
  EXPECT_EQ(bare[0], "/tmp/discord-ipc-0");
}

}  // namespace
}  // namespace orvantide::linux_platform
