#pragma once
// The DOS drives on the Linux file system: each drive letter a host directory, and the
// current drive and directory taken from the working directory, which is held open.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/names.h"
#include "host/common/sys_calls.h"

namespace zb {

struct DriveRoot {
  char letter;       // 'A' to 'Z'
  std::string root;  // absolute, without a trailing '/' (except "/" itself)
};

/// The drives a ZEROBYTE_DRIVES value maps: a comma-separated list of
/// LETTER=/absolute/path ("" maps none). nullopt with a one-line reason in `error`.
std::optional<std::vector<DriveRoot>> parse_drive_map(std::string_view drives, std::string& error);

/// The working directory, held by a descriptor: whatever is renamed, removed or put in
/// its place later, a name opened through the descriptor lies beneath this directory.
class WorkingDirectory {
 public:
  /// Holds `fd`, a descriptor of the directory (O_PATH will do) whose canonical path is
  /// `path`, and closes it at the end.
  WorkingDirectory(int fd, std::string path, SysCalls& sys = system_calls());
  ~WorkingDirectory();
  WorkingDirectory(WorkingDirectory&& other) noexcept;
  WorkingDirectory& operator=(WorkingDirectory&&) = delete;

  int fd() const { return fd_; }
  const std::string& path() const { return path_; }

 private:
  int fd_;
  std::string path_;
  SysCalls* sys_;
};

/// The process's working directory from this moment on: "." opened, and its path taken
/// by getcwd right after, so that both are the one directory the process stands in,
/// however it is renamed meanwhile. nullopt, with a one-line `error` naming it, when it
/// has been removed, has no path from the root, or cannot be opened.
std::optional<WorkingDirectory> hold_working_directory(SysCalls& sys, std::string& error);

class DriveMap final : public DriveState {
 public:
  /// `drives` are the roots ZEROBYTE_DRIVES maps (parse_drive_map); C: is "/" unless moved. The
  /// current drive is the one whose root is the deepest that holds `cwd`; its current
  /// directory is the rest of `cwd`'s path in DOS form, and none when no root holds it.
  DriveMap(const std::vector<DriveRoot>& drives, WorkingDirectory cwd, SysCalls& sys = system_calls());

  char current_drive() const override { return current_drive_; }
  std::optional<std::string_view> current_directory(char drive) const override;

  /// The host directory at the root of `drive`; nullptr when the drive is not mapped.
  const std::string* root(char drive) const;
  /// The working directory: its canonical path as it was at the start, and the
  /// descriptor through which everything beneath it is reached.
  const std::string& working_directory() const { return cwd_.path(); }
  int working_directory_fd() const { return cwd_.fd(); }

 private:
  std::vector<DriveRoot> drives_;
  WorkingDirectory cwd_;
  char current_drive_ = 'C';
  std::optional<std::string> current_dir_;  // of the current drive, DOS form
};

}  // namespace zb
