/*
 * Checks write_tray_icon against a table of folder layouts. Each case starts from a private
 * runtime folder and a separate empty folder, and its arrange step may change the runtime, program
 * or tray folders. The call must then either return the tray folder with the icon bytes inside, or
 * return nullopt. Every case also checks that the separate folder stays empty, so a planted link
 * never redirects the write. Cases that change a folder's owner are skipped unless the test runs
 * as root.
 */
#include "platform/linux/tray_icon.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "temp_dir.hpp"

namespace orvantide::linux_platform {
namespace {

namespace fs = std::filesystem;

const std::string kPng = "\x89PNG\r\n\x1a\n tray icon bytes";

// Reads in binary mode, so the icon bytes compare exactly with kPng.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The folders of one run: the runtime folder, the program's folder in it, the tray folder in that,
// and a folder elsewhere that a planted link could point at.
struct Folders {
  std::string runtime, instance, tray, elsewhere;
};

// arrange runs after the runtime folder and the separate folder exist, and before the call.
// written says whether the icon is expected to land in the tray folder.
struct TrayIconCase {
  const char* name;
  std::function<void(const Folders&)> arrange;
  bool written;
  bool needs_root = false;  // to hand a folder to another user
};

class TrayIcon : public ::testing::TestWithParam<TrayIconCase> {};

TEST_P(TrayIcon, WrittenOnlyIntoFoldersNoOneElseControls) {
  const auto& c = GetParam();
  // The skip happens before any folder is made, so a skipped case leaves nothing behind.
  if (c.needs_root && getuid() != 0) GTEST_SKIP() << "handing a folder to another user needs root";
  testing::TempDir tmp;
  // instance and tray are only paths at this point; either a case's arrange step or
  // write_tray_icon creates them.
  const Folders f{tmp.path() + "/run", tmp.path() + "/run/com.orvantide.desktop",
                  tmp.path() + "/run/com.orvantide.desktop/tray", tmp.path() + "/elsewhere"};
  // A private runtime folder is the baseline; FreshRuntimeFolder shows the call accepts it and
  // creates the two folders below it.
  ASSERT_EQ(mkdir(f.runtime.c_str(), 0700), 0);
  ASSERT_EQ(mkdir(f.elsewhere.c_str(), 0700), 0);
  c.arrange(f);

  const auto folder = write_tray_icon(f.runtime, f.tray, kPng);
  if (c.written) {
    ASSERT_EQ(folder, f.tray);
    EXPECT_EQ(slurp(f.tray + "/orvantide-tray.png"), kPng);
  } else {
    EXPECT_EQ(folder, std::nullopt);
  }
  // Nothing ever lands outside the runtime folder.
  EXPECT_TRUE(fs::is_empty(f.elsewhere));
}

INSTANTIATE_TEST_SUITE_P(
    Table, TrayIcon,
    ::testing::Values(
        TrayIconCase{"FreshRuntimeFolder", [](const Folders&) {}, true},
        TrayIconCase{"FoldersFromAnEarlierRun",
                     [](const Folders& f) {
                       // A file left by an earlier run must be overwritten: the check after the
                       // call expects kPng, not the older text.
                       fs::create_directories(f.tray);
                       std::ofstream(f.tray + "/orvantide-tray.png") << "an older icon";
                     },
                     true},
        TrayIconCase{"RuntimeFolderIsALinkOfTheUser",
                     [](const Folders& f) {
                       // Swaps the runtime folder for a link to a private folder of the same user;
                       // the case is expected to succeed, so a link at the runtime folder itself
                       // is accepted.
                       fs::remove(f.runtime);
                       fs::create_directory(f.runtime + "-real");
                       // chmod sets 0700 exactly, whatever the umask left on the new folder.
                       chmod((f.runtime + "-real").c_str(), 0700);
                       fs::create_directory_symlink(f.runtime + "-real", f.runtime);
                     },
                     true},
        TrayIconCase{"RuntimeFolderWritableByOthers", [](const Folders& f) { chmod(f.runtime.c_str(), 0777); }, false},
        TrayIconCase{"ProgramFolderIsAPlantedLink",
                     [](const Folders& f) { fs::create_directory_symlink(f.elsewhere, f.instance); }, false},
        TrayIconCase{"ProgramFolderWritableByOthers",
                     [](const Folders& f) {
                       // mkdir's mode is masked by the umask, so chmod is what makes the folder
                       // writable by everyone.
                       mkdir(f.instance.c_str(), 0700);
                       chmod(f.instance.c_str(), 0777);
                     },
                     false},
        TrayIconCase{"TrayFolderIsAPlantedLink",
                     [](const Folders& f) {
                       // The program folder is made private, so only the linked tray folder can be
                       // the reason for refusal.
                       mkdir(f.instance.c_str(), 0700);
                       fs::create_directory_symlink(f.elsewhere, f.tray);
                     },
                     false},
        TrayIconCase{"RuntimeFolderOfAnotherUser",
                     [](const Folders& f) { ASSERT_EQ(chown(f.runtime.c_str(), 4242, 4242), 0); }, false,
                     /*needs_root=*/true},
        TrayIconCase{"ProgramFolderOfAnotherUser",
                     [](const Folders& f) {
                       mkdir(f.instance.c_str(), 0700);
                       // Giving the folder to another owner needs root, which is why this case has
                       // needs_root set.
                       ASSERT_EQ(chown(f.instance.c_str(), 4242, 4242), 0);
                     },
                     false, /*needs_root=*/true}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace orvantide::linux_platform
