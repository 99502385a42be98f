/*
 * Tests the Linux single-instance guard. The first copy becomes Primary and listens on a Unix
 * socket in a private folder. Later copies send it their working directory and argv and return
 * HandedOver. acquire decides the role; the primary's listen_fd becomes readable when a copy
 * connects, and accept_one reads one hand-over or returns nothing for bad or abandoned ones. Each
 * test uses a temporary folder and short timeouts, so failure paths, which must end in Standalone
 * rather than hang, finish quickly.
 */
#include "platform/linux/single_instance.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "temp_dir.hpp"

namespace orvantide::linux_platform {
namespace {

using Role = SingleInstance::Role;

SingleInstance::Options options_in(const std::string& folder) {
  SingleInstance::Options o;
  o.folder = folder;
  // Limits on taking the lock and on waiting for the primary's acknowledgement; some tests shorten
  // the second one.
  o.lock_timeout_ms = 2000;
  o.ack_timeout_ms = 2000;
  return o;
}

bool readable(int fd, int timeout_ms) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, timeout_ms) == 1;
}

TEST(SingleInstance, SecondCopyHandsOverArgumentsAndWorkingDirectory) {
  testing::TempDir tmp;
  const std::string folder = tmp.path() + "/run/com.orvantide.desktop";
  SingleInstance first;
  // The second argument is the working directory followed by argv.
  ASSERT_EQ(first.acquire(options_in(folder), {"/", {"/opt/orvantide"}}), Role::Primary);

  struct stat st {};
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  // The folder is created readable, writable and searchable by its owner only.
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  auto second = std::async(std::launch::async, [&] {
    SingleInstance copy;
    return copy.acquire(options_in(folder), {"/home/me", {"/opt/orvantide", "orvantide://auth?token=abc"}});
  });
  // The copy runs on another thread because its acquire only returns HandedOver after the primary
  // has taken the connection.
  ASSERT_TRUE(readable(first.listen_fd(), 3000));
  auto received = first.accept_one();
  ASSERT_TRUE(received.has_value());
  EXPECT_EQ(received->cwd, "/home/me");
  EXPECT_EQ(received->argv, (std::vector<std::string>{"/opt/orvantide", "orvantide://auth?token=abc"}));
  EXPECT_EQ(second.get(), Role::HandedOver);
  EXPECT_TRUE(std::filesystem::exists(folder + "/instance.lock"));
}

TEST(SingleInstance, AStaleSocketDoesNotBlockStartUp) {
  testing::TempDir tmp;
  const std::string folder = tmp.path() + "/com.orvantide.desktop";
  {
    SingleInstance crashed;
    ASSERT_EQ(crashed.acquire(options_in(folder), {"/", {"a"}}), Role::Primary);
    // Leaves the socket file behind, as a killed copy would.
  }
  ASSERT_TRUE(std::filesystem::exists(folder + "/instance.sock"));
  SingleInstance next;
  // The leftover socket file must not make the next copy believe a primary is still running.
  EXPECT_EQ(next.acquire(options_in(folder), {"/", {"a"}}), Role::Primary);

  // A stray regular file at the socket's place is replaced too.
  testing::TempDir tmp2;
  const std::string folder2 = tmp2.path() + "/com.orvantide.desktop";
  std::filesystem::create_directories(folder2);
  chmod(folder2.c_str(), 0700);
  std::ofstream(folder2 + "/instance.sock") << "junk";
  SingleInstance after_junk;
  EXPECT_EQ(after_junk.acquire(options_in(folder2), {"/", {"a"}}), Role::Primary);
}

TEST(SingleInstance, ACopyThatGetsNoAnswerStartsOnItsOwn) {
  testing::TempDir tmp;
  const std::string folder = tmp.path() + "/com.orvantide.desktop";
  SingleInstance hung;
  ASSERT_EQ(hung.acquire(options_in(folder), {"/", {"a"}}), Role::Primary);
  auto opts = options_in(folder);
  opts.ack_timeout_ms = 200;
  SingleInstance copy;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(copy.acquire(opts, {"/", {"a", "orvantide://x"}}), Role::Standalone);  // nobody accepted
  // The 200 ms acknowledgement limit, not the 2000 ms lock limit, decides how long the copy waits.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));

  // When the running copy comes round to it, that copy has gone its own way with its link: the
  // hand-over is not acted on a second time.
  ASSERT_TRUE(readable(hung.listen_fd(), 1000));
  // The pending connection belongs to a copy that has already gone Standalone, so accept_one must
  // return nothing for it.
  EXPECT_FALSE(hung.accept_one(300).has_value());
}

TEST(SingleInstance, ACopyDoesNotWaitForeverOnARunningCopyWhoseQueueIsFull) {
  testing::TempDir tmp;
  const std::string folder = tmp.path() + "/com.orvantide.desktop";
  auto hung = std::make_unique<SingleInstance>();
  ASSERT_EQ(hung->acquire(options_in(folder), {"/", {"a"}}), Role::Primary);
  // Fill its queue of waiting connections, as copies started while it hangs would.
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, hung->socket_path().c_str());
  std::vector<int> waiting;
  // Non-blocking connects start failing once the listener's queue is full; the loop stops at the
  // first refusal.
  for (int i = 0; i < 64; ++i) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    ASSERT_GE(fd, 0);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      close(fd);
      break;
    }
    waiting.push_back(fd);
  }
  // If all 64 connects succeeded, the queue was never full and the rest of the test would prove
  // nothing.
  ASSERT_LT(waiting.size(), 64u) << "the queue never filled";

  auto opts = options_in(folder);
  opts.ack_timeout_ms = 200;
  auto copy = std::async(std::launch::async, [&] {
    SingleInstance late;
    return late.acquire(opts, {"/", {"a", "orvantide://auth?token=t"}});
  });
  // The future is checked before cleanup, so a copy stuck in connect shows up as a failed
  // assertion instead of a hang.
  const bool answered = copy.wait_for(std::chrono::seconds(3)) == std::future_status::ready;
  hung.reset();  // closing the listener releases a copy that still waits
  for (const int fd : waiting) close(fd);
  ASSERT_TRUE(answered) << "the copy still waits to connect";
  // A copy that cannot even connect starts on its own instead of handing over.
  EXPECT_EQ(copy.get(), Role::Standalone);
}

TEST(SingleInstance, AnotherUsersOrOpenFolderIsTightenedOrRefused) {
  testing::TempDir tmp;
  const std::string folder = tmp.path() + "/com.orvantide.desktop";
  std::filesystem::create_directories(folder);
  // A folder that everyone may write in is narrowed to 0700 and then used.
  chmod(folder.c_str(), 0777);
  SingleInstance first;
  EXPECT_EQ(first.acquire(options_in(folder), {"/", {"a"}}), Role::Primary);
  struct stat st {};
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // A symbolic link in the folder's place is not followed.
  testing::TempDir tmp2;
  std::filesystem::create_directories(tmp2.path() + "/elsewhere");
  std::filesystem::create_directory_symlink(tmp2.path() + "/elsewhere", tmp2.path() + "/com.orvantide.desktop");
  SingleInstance linked;
  // A symbolic link in the folder's place gives Standalone instead of using the link's target.
  EXPECT_EQ(linked.acquire(options_in(tmp2.path() + "/com.orvantide.desktop"), {"/", {"a"}}), Role::Standalone);

  // A runtime folder that others may write in (a shared fallback under /tmp made by someone else)
  // is not trusted: the copy starts on its own and leaves nothing in it.
  testing::TempDir tmp3;
  const std::string open_parent = tmp3.path() + "/runtime";
  std::filesystem::create_directories(open_parent);
  chmod(open_parent.c_str(), 0777);
  SingleInstance shared;
  EXPECT_EQ(shared.acquire(options_in(open_parent + "/com.orvantide.desktop"), {"/", {"a"}}), Role::Standalone);
  EXPECT_FALSE(std::filesystem::exists(open_parent + "/com.orvantide.desktop"));
}

TEST(SingleInstance, GarbageOnTheSocketIsDroppedAndTheCopyKeepsListening) {
  testing::TempDir tmp;
  const std::string folder = tmp.path() + "/com.orvantide.desktop";
  SingleInstance first;
  ASSERT_EQ(first.acquire(options_in(folder), {"/", {"a"}}), Role::Primary);

  // Three malformed messages, each shut for writing so accept_one sees the whole input; each must
  // yield nothing.
  for (const std::string& junk : {std::string("\xff\xff\xff\xff", 4), std::string("\0\0\0\x08\0\0\0\x09zz", 10),
                                 std::string("ab")}) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, first.socket_path().c_str());
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(write(fd, junk.data(), junk.size()), static_cast<ssize_t>(junk.size()));
    shutdown(fd, SHUT_WR);
    ASSERT_TRUE(readable(first.listen_fd(), 2000));
    EXPECT_FALSE(first.accept_one(300).has_value());
    close(fd);
  }
  // After the junk, a real copy must still be able to hand over, which shows the listener stayed
  // open.
  auto second = std::async(std::launch::async, [&] {
    SingleInstance copy;
    return copy.acquire(options_in(folder), {"/", {"/opt/orvantide"}});
  });
  ASSERT_TRUE(readable(first.listen_fd(), 3000));
  EXPECT_TRUE(first.accept_one().has_value());
  EXPECT_EQ(second.get(), Role::HandedOver);
}

}  // namespace
}  // namespace orvantide::linux_platform
