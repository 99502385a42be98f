/*
 * Works out the per-user XDG folders from the environment and gives the file helpers built on
 * them. Each folder function takes an environment value only when it is absolute, and otherwise
 * builds a path under the home folder; the runtime folder falls back to a per-user name under
 * /tmp.
 */
#include "platform/linux/xdg.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace orvantide::linux_platform {

namespace {

// $HOME counts only when absolute; the password entry comes next, and /tmp is the last resort.
std::string home() {
  if (const char* h = std::getenv("HOME"); h != nullptr && h[0] == '/') return h;
  if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr) return pw->pw_dir;
  return "/tmp";
}

std::string from_env(const char* name, const std::string& fallback) {
  if (const char* v = std::getenv(name); v != nullptr && v[0] == '/') return v;
  return fallback;
}

}  // namespace

std::string data_home() { return from_env("XDG_DATA_HOME", home() + "/.local/share"); }
std::string config_home() { return from_env("XDG_CONFIG_HOME", home() + "/.config"); }
std::string runtime_dir() { return from_env("XDG_RUNTIME_DIR", "/tmp/orvantide-runtime-" + std::to_string(getuid())); }

// Makes each prefix in turn: "/a/b/c" gives "/a", then "/a/b", then "/a/b/c". EEXIST is accepted
// at each step, so the final stat makes sure the whole path is a folder and not a file.
bool make_dirs(const std::string& path, unsigned mode) {
  if (path.empty()) return false;
  std::string partial;
  std::size_t pos = 0;
  while (pos != std::string::npos) {
    pos = path.find('/', pos + 1);
    partial = path.substr(0, pos);
    if (partial.empty()) continue;
    if (mkdir(partial.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST) return false;
  }
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool owned_and_closed_folder(const std::string& path, bool follow_link) {
  struct stat st {};
  // lstat reports a link as a link, so without `follow_link` a link fails the folder check.
  const int found = follow_link ? stat(path.c_str(), &st) : lstat(path.c_str(), &st);
  return found == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool write_file_atomically(const std::string& path, const std::string& content, unsigned mode) {
  struct stat st {};
  std::string target = path;
  // Follow a symbolic link (files kept by dotfile managers) and replace what it points at.
  if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved) == nullptr) return false;
    target = resolved;
  }
  // The temporary file sits beside the target, so the rename replaces it in one step; the process
  // id keeps two processes' temporary files apart.
  const std::string tmp = target + ".tmp-" + std::to_string(getpid());
  const int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, static_cast<mode_t>(mode));
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < content.size()) {
    // A write may take only part of the content; the loop writes the rest and retries an
    // interrupted call.
    const ssize_t n = write(fd, content.data() + done, content.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      close(fd);
      unlink(tmp.c_str());
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  if (close(fd) != 0 || rename(tmp.c_str(), target.c_str()) != 0) {
    unlink(tmp.c_str());
    return false;
  }
  return true;
}

// `out` is changed only after the file has opened; an empty file gives true and an empty string.
bool read_file(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  out = ss.str();
  return !in.bad();
}

}  // namespace orvantide::linux_platform
