#pragma once
// Files held in memory behind the channels, for the tests of how the channels take
// bytes and lines: no directory, no system call. Everything about files on disk is
// tested on real temporary directories instead.

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

#include "console/host_files.h"
#include "console/names.h"

namespace zb::test {

/// Drive D: current, standing at its root; no other drive exists.
class RootOfD final : public DriveState {
 public:
  char current_drive() const override { return 'D'; }
  std::optional<std::string_view> current_directory(char drive) const override {
    if (drive == 'D') return std::string_view();
    return std::nullopt;
  }
};

/// Disk files by their full DOS names ("D:\LIST.TXT"), each its bytes, read as a disk
/// file is: a read takes as much as the buffer holds. A name it does not hold is failure
/// 53; a file opened for writing is made, empty, and kept.
class MemoryFiles final : public HostFiles {
 public:
  /// Holds `bytes` as the file `full_name`.
  void add(std::string full_name, std::string bytes) { files_[std::move(full_name)] = std::move(bytes); }
  /// The bytes of `full_name`, or nullptr when it is not held.
  const std::string* bytes(const std::string& full_name) const;

  std::optional<OpenedFile> open_as_written(const WrittenName&) override { return std::nullopt; }
  OpenedFile open_for_reading(const DosName& name) override;
  OpenedFile open_for_writing(const DosName& name) override;
  std::optional<std::size_t> read(const HostFile& file, std::span<unsigned char> buffer) override;
  std::size_t read_at(const HostFile& file, std::uint64_t offset, std::span<unsigned char> buffer) override;
  FileIdentity identity(const HostFile& file) override;
  bool close(const HostFile& file, BeforeClose first, const LocalTime* stamp = nullptr) override;
  void input_ended() override {}

 private:
  struct Open {
    std::string name;
    std::uint64_t offset = 0;
  };
  OpenedFile opened(const std::string& name);

  std::map<std::string, std::string> files_;
  std::map<int, Open> open_;  // by handle
  int next_handle_ = 1;
};

}  // namespace zb::test
