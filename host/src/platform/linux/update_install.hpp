// Installing an update on Linux: the package is the new program itself (one executable, the client
// inside). It is written beside the running program under a hidden temporary name, written through
// to the disk, given the program's mode and renamed over it in one step; the previous program is
// kept as "<program>.previous" (a second name for the same file) until the new one has started.
#pragma once

#include <memory>
#include <string>

#include "core/updater.hpp"

namespace orvantide::linux_platform {

class ExecutableInstaller final : public PackageInstaller {
 public:
  explicit ExecutableInstaller(std::string executable_path) : executable_(std::move(executable_path)) {}
  Result<std::unique_ptr<StagedPackage>> stage() override;

 private:
  std::string executable_;
};

// Where the previous program is kept during an update.
std::string previous_executable_path(const std::string& executable_path);

// Called when the program starts: the previous program of an update is no longer needed.
void remove_previous_executable(const std::string& executable_path) noexcept;

}  // namespace orvantide::linux_platform
