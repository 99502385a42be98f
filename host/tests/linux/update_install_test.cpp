/*
 * Tests ExecutableInstaller with a program file in a temporary folder. stage returns either a
 * handle or an error message. Data written through the handle goes into a file beside the program,
 * and commit swaps that file into the program's place while keeping the old program at
 * previous_executable_path. restore_previous puts the old program back. Both discard and dropping
 * the handle leave the program untouched. After each test, others_in lists what remains beside the
 * program, so any leftover file shows up.
 */
#include "platform/linux/update_install.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "temp_dir.hpp"

namespace orvantide::linux_platform {
namespace {

std::string read_file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// chmod runs after the write, so the mode is exact whatever the umask is.
void write_file_bytes(const std::string& path, const std::string& bytes, mode_t mode) {
  std::ofstream(path, std::ios::binary) << bytes;
  chmod(path.c_str(), mode);
}

// The span points into the string without copying, so the string must outlive it. A substr
// temporary lives until the end of its full statement.
std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The folder's names, apart from the program's.
std::vector<std::string> others_in(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().filename() != "orvantide") names.push_back(entry.path().filename().string());
  }
  // Sorting makes the comparison independent of the order the folder is listed in.
  std::sort(names.begin(), names.end());
  return names;
}

class ExecutableUpdate : public ::testing::Test {
 protected:
  // Runs before every test. The 0750 mode is later expected to carry over to the new program.
  void SetUp() override { write_file_bytes(program, old_program, 0750); }
  testing::TempDir dir;
  const std::string program = dir.path() + "/orvantide";
  const std::string old_program = "\x7f" "ELF" + std::string(5000, 'o');
  const std::string new_program = "\x7f" "ELF" + std::string(9000, 'n');
};

TEST_F(ExecutableUpdate, TheNewProgramTakesThePlaceWithTheModeAndThePreviousIsKept) {
  ExecutableInstaller installer(program);
  auto staged = installer.stage();
  ASSERT_TRUE(staged) << staged.error();
  // new_program is 9004 bytes, so the loop makes ten writes and the last one is 4 bytes.
  for (std::size_t at = 0; at < new_program.size(); at += 1000) {
    ASSERT_TRUE(staged.value()->write(bytes_of(new_program.substr(at, 1000))));
  }
  EXPECT_EQ(read_file_bytes(program), old_program);  // nothing replaced before the commit
  ASSERT_TRUE(staged.value()->commit());

  EXPECT_EQ(read_file_bytes(program), new_program);
  struct stat st {};
  ASSERT_EQ(stat(program.c_str(), &st), 0);
  // The 07777 mask keeps only the permission and special bits, which must equal the old program's
  // 0750.
  EXPECT_EQ(st.st_mode & 07777, 0750u);
  EXPECT_EQ(read_file_bytes(previous_executable_path(program)), old_program);
  // Only the kept previous program remains; the staged file no longer exists under any other name.
  EXPECT_EQ(others_in(dir.path()), std::vector<std::string>{"orvantide.previous"});

  // The new program starts: the previous one goes.
  remove_previous_executable(program);
  EXPECT_TRUE(others_in(dir.path()).empty());
}

TEST_F(ExecutableUpdate, PutsThePreviousProgramBackWhenTheNewOneCannotStart) {
  ExecutableInstaller installer(program);
  // Moving out of the temporary result takes the handle itself, not a copy.
  auto staged = std::move(installer.stage()).value();
  ASSERT_TRUE(staged->write(bytes_of(new_program)));
  ASSERT_TRUE(staged->commit());
  // Restoring after a commit puts back the old bytes and leaves no previous file.
  ASSERT_TRUE(staged->restore_previous());
  EXPECT_EQ(read_file_bytes(program), old_program);
  EXPECT_TRUE(others_in(dir.path()).empty());
}

TEST_F(ExecutableUpdate, DiscardedOrRefusedPackagesLeaveTheProgramAlone) {
  ExecutableInstaller installer(program);
  {
    auto staged = std::move(installer.stage()).value();
    ASSERT_TRUE(staged->write(bytes_of(new_program)));
    staged->discard();
  }
  {
    auto staged = std::move(installer.stage()).value();
    // The script is written without complaint; it is commit that refuses it.
    ASSERT_TRUE(staged->write(bytes_of("#!/bin/sh\necho not a program for this system\n")));
    const auto committed = staged->commit();
    ASSERT_FALSE(committed);
    EXPECT_EQ(committed.error(), "the package is not a program for this system");
  }
  { auto abandoned = std::move(installer.stage()).value(); }  // dropped without a word
  EXPECT_EQ(read_file_bytes(program), old_program);
  EXPECT_TRUE(others_in(dir.path()).empty());
}

// A write that fails part of the way (here the file-size limit; a full disk fails the same way)
// is reported and leaves the program and its folder as they were. Run in a child process, so that
// the limit binds nothing else.
TEST_F(ExecutableUpdate, AFailedWriteIsReportedAndReplacesNothing) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Without ignoring SIGXFSZ, going over the size limit would kill the child instead of making
    // the write fail.
    std::signal(SIGXFSZ, SIG_IGN);
    // The 4096-byte limit is below the 9004-byte package, so the write fails partway.
    rlimit limit{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    ExecutableInstaller installer(program);
    auto staged = std::move(installer.stage()).value();
    const auto written = staged->write(bytes_of(new_program));
    const bool reported = !written && written.error().starts_with("the package could not be written beside the program: ");
    staged->discard();
    // _exit skips the child's destructors, so its copy of the fixture's TempDir does not delete
    // the folder the parent still checks.
    _exit(reported ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  // Exit status 0 means the child saw the write fail with the expected message prefix.
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(read_file_bytes(program), old_program);
  EXPECT_TRUE(others_in(dir.path()).empty());
}

TEST(ExecutableInstaller, NeedsTheProgramsPath) {
  // An empty program path makes stage fail with its own message.
  ExecutableInstaller installer("");
  const auto staged = installer.stage();
  ASSERT_FALSE(staged);
  EXPECT_EQ(staged.error(), "the program's own path is unknown");
  // A program in a folder that does not exist cannot be staged either.
  EXPECT_FALSE(ExecutableInstaller("/nonexistent-folder/orvantide").stage());
}

}  // namespace
}  // namespace orvantide::linux_platform
