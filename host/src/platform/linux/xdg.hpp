// Per-user folders of the XDG base directory rules.
#pragma once

#include <string>

namespace orvantide::linux_platform {

// $XDG_DATA_HOME, else ~/.local/share (relative values are ignored, as the rules say).
std::string data_home();
// $XDG_CONFIG_HOME, else ~/.config.
std::string config_home();
// $XDG_RUNTIME_DIR, else a per-user folder under /tmp.
std::string runtime_dir();

// Creates a folder and its parents (mode for the ones created). True when it exists afterwards.
bool make_dirs(const std::string& path, unsigned mode = 0755);

// True when `path` is a folder of this user that no one else may write. A link counts as the
// folder it points at only with `follow_link`; otherwise it is no folder.
bool owned_and_closed_folder(const std::string& path, bool follow_link);

// Writes a file through a temporary file and a rename. False on any failure.
bool write_file_atomically(const std::string& path, const std::string& content, unsigned mode = 0644);

// The whole file, or nothing when it cannot be read.
bool read_file(const std::string& path, std::string& out);

}  // namespace orvantide::linux_platform
