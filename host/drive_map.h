#pragma once
// The DOS drives on the Linux file system: each drive letter a host directory, and the
// current drive and directory taken from the working directory.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/names.h"
#include "host/sys_calls.h"

namespace zb {

struct DriveRoot {
  char letter;       // 'A' to 'Z'
  std::string root;  // absolute, without a trailing '/' (except "/" itself)
};

/// The drives a ZEROBYTE_DRIVES value maps: a comma-separated list of
/// LETTER=/absolute/path ("" maps none). nullopt with a one-line reason in `error`.
std::optional<std::vector<DriveRoot>> parse_drive_map(std::string_view drives, std::string& error);

class DriveMap final : public DriveState {
 public:
  /// `drives` is a ZEROBYTE_DRIVES value already checked; C: is "/" unless moved. `cwd`
  /// is the working directory. The current drive is the one whose root is the deepest
  /// that holds `cwd`; its current directory is the rest of `cwd` in DOS form. An empty
  /// `cwd` (none could be obtained) leaves C: current without a current directory.
  DriveMap(std::string_view drives, const std::string& cwd, SysCalls& sys = system_calls());

  char current_drive() const override { return current_drive_; }
  std::optional<std::string_view> current_directory(char drive) const override;

  /// The host directory at the root of `drive`; nullptr when the drive is not mapped.
  const std::string* root(char drive) const;
  /// The working directory, canonical.
  const std::string& working_directory() const { return cwd_; }

 private:
  std::vector<DriveRoot> drives_;
  std::string cwd_;
  char current_drive_ = 'C';
  std::optional<std::string> current_dir_;  // of the current drive, DOS form
};

}  // namespace zb
