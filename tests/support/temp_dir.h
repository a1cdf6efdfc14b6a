#pragma once
// A real temporary directory for a test, removed with everything in it at the end.

#include <string>
#include <string_view>
#include <vector>

#include "host/files/drive_map.h"

namespace zb::test {

/// A fresh directory under the system's temporary directory ($TMPDIR or /tmp), named by
/// its canonical path. Others may enter it (mode 0755), so that a test can run the
/// program there as another user. Removed at the end, immutable flags cleared first.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  /// The path of `name` (a path relative to the directory).
  std::string at(std::string_view name) const { return path_ + "/" + std::string(name); }
  /// Writes `bytes` to `name`; returns its path.
  std::string write(std::string_view name, std::string_view bytes) const;
  std::string read(std::string_view name) const;
  /// Whether `name` exists (a symbolic link counts, dangling or not).
  bool exists(std::string_view name) const;
  /// The size of `name`, or -1 when it does not exist.
  long size(std::string_view name) const;
  /// Makes the directory `name` (and its parents), mode 0755; returns its path.
  std::string mkdir(std::string_view name) const;
  /// The names in the directory `name` ("" for this one), sorted.
  std::vector<std::string> names(std::string_view name = "") const;
  /// names(name) joined by blanks.
  std::string listing(std::string_view name = "") const;

 private:
  std::string path_;
};

/// The directory `path` (canonical) held as a run holds its working directory, without
/// the process standing in it. Throws when it cannot be opened.
WorkingDirectory held_directory(const std::string& path, SysCalls& sys = system_calls());

}  // namespace zb::test
