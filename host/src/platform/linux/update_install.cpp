/*
 * Replaces the running executable with a downloaded one. `stage` opens a hidden temporary file
 * beside the program, and the returned `StagedExecutable` receives the bytes through `write`.
 * `commit` then checks the file, gives it the program's mode, syncs it, keeps the current program
 * under a second name and renames the new file into place. `discard` removes an unfinished file,
 * including from the destructor, and `restore_previous` puts the kept program back after a commit.
 */
#include "platform/linux/update_install.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace orvantide::linux_platform {

namespace {

std::string error_text(int error) { return std::strerror(error); }

// Examples: "/opt/app/run" gives "/opt/app", "/run" gives "/", and "run" gives ".".
std::string folder_of(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string name_of(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A rename is on the disk once the folder that holds the names is.
void sync_folder(const std::string& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)fsync(fd);
  close(fd);
}

// Owns the temporary file's descriptor and name until `commit` succeeds. Until then, destroying it
// deletes the file.
class StagedExecutable final : public StagedPackage {
 public:
  StagedExecutable(std::string executable, std::string temporary, int fd)
      : executable_(std::move(executable)), temporary_(std::move(temporary)), fd_(fd) {}
  ~StagedExecutable() override {
    if (!committed_) discard();
  }

  Result<Done> write(std::span<const std::uint8_t> data) override {
    if (fd_ < 0) return make_error("the package file is closed");
    // `::write` may take only part of the data, so the loop goes on with the rest. An interrupted
    // call is retried, and a call that takes nothing counts as an I/O error.
    while (!data.empty()) {
      const ssize_t n = ::write(fd_, data.data(), data.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        return make_error("the package could not be written beside the program: " + error_text(n < 0 ? errno : EIO));
      }
      data = data.subspan(static_cast<std::size_t>(n));
    }
    return Done{};
  }

  Result<Done> commit() override {
    if (fd_ < 0) return make_error("the package file is closed");
    char magic[4] = {};
    // The first four bytes must be the ELF magic; anything else is deleted before it can replace
    // the program.
    if (pread(fd_, magic, sizeof(magic), 0) != static_cast<ssize_t>(sizeof(magic)) ||
        std::memcmp(magic, "\x7f" "ELF", 4) != 0) {
      discard();
      return make_error("the package is not a program for this system");
    }
    struct stat current {};
    // Keeps the current program's permission bits, or 0755 when it cannot be read. Owner read and
    // execute are always added, so the new program can start.
    const mode_t mode = stat(executable_.c_str(), &current) == 0 ? (current.st_mode & 07777) : 0755;
    if (fchmod(fd_, mode | S_IRUSR | S_IXUSR) != 0 || fsync(fd_) != 0) {
      const int error = errno;
      discard();
      return make_error("the package could not be written through to the disk: " + error_text(error));
    }
    if (::close(fd_) != 0) {
      const int error = errno;
      fd_ = -1;
      discard();
      return make_error("the package could not be written through to the disk: " + error_text(error));
    }
    fd_ = -1;

    // Order matters: the old `.previous` goes first, so the link below can take its name. The
    // running file then gets its second name before the rename, so at every moment one name holds
    // it.
    const auto previous = previous_executable_path(executable_);
    if (unlink(previous.c_str()) != 0 && errno != ENOENT) {
      const int error = errno;
      discard();
      return make_error("an old " + previous + " is in the way: " + error_text(error));
    }
    if (link(executable_.c_str(), previous.c_str()) != 0) {
      const int error = errno;
      discard();
      return make_error("the running version could not be kept as " + previous + ": " + error_text(error));
    }
    if (rename(temporary_.c_str(), executable_.c_str()) != 0) {
      const int error = errno;
      (void)unlink(previous.c_str());
      discard();
      return make_error("the package could not take the program's place: " + error_text(error));
    }
    committed_ = true;
    // Only after this sync is the rename on the disk.
    sync_folder(folder_of(executable_));
    return Done{};
  }

  // Safe to call more than once: the descriptor and the name are cleared after use, so a second
  // call touches nothing.
  void discard() noexcept override {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temporary_.empty()) (void)unlink(temporary_.c_str());
    temporary_.clear();
  }

  Result<Done> restore_previous() override {
    if (!committed_) return make_error("nothing was replaced");
    const auto previous = previous_executable_path(executable_);
    // Renaming `.previous` over the program drops the new file's name and leaves the old program
    // under its usual one.
    if (rename(previous.c_str(), executable_.c_str()) != 0) {
      return make_error(error_text(errno));
    }
    sync_folder(folder_of(executable_));
    return Done{};
  }

 private:
  std::string executable_;
  std::string temporary_;
  int fd_;
  bool committed_ = false;
};

}  // namespace

std::string previous_executable_path(const std::string& executable_path) { return executable_path + ".previous"; }

Result<std::unique_ptr<StagedPackage>> ExecutableInstaller::stage() {
  if (executable_.empty()) return make_error("the program's own path is unknown");
  const auto folder = folder_of(executable_);
  // The file is made in the program's own folder so that the final rename stays within one file
  // system. Example: "/opt/app/.run.update-XXXXXX", where mkostemp fills in the six X.
  std::string pattern = folder + "/." + name_of(executable_) + ".update-XXXXXX";
  // mkostemp rewrites the X in place, so it needs a writable NUL-terminated buffer.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return make_error("the program's folder " + folder + " cannot be written: " + error_text(errno));
  return std::unique_ptr<StagedPackage>(std::make_unique<StagedExecutable>(executable_, std::string(name.data()), fd));
}

// Building the path may throw, which must not leave a noexcept function.
void remove_previous_executable(const std::string& executable_path) noexcept {
  try {
    (void)unlink(previous_executable_path(executable_path).c_str());
  } catch (...) {
  }
}

}  // namespace orvantide::linux_platform
