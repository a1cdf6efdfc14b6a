#pragma once
// A host file system that looks and never changes anything: every name is looked up,
// matched, confined and checked as the working host does it, and what the working host
// would do to a file (make it, cut it, stamp it) goes into a plan instead. Later entries
// see the directory as the working host would have left it.

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "host/files/host_fs.h"
#include "host/files/local_time.h"
#include "dry_run/plan.h"

namespace zb {

/// Numbers (any but the highest) in tables with open addressing, in parts that grow one
/// at a time, so that a growth costs little more memory than the part: between 10 and
/// 15 bytes a number.
class NumberSet {
 public:
  static constexpr std::uint64_t none = ~std::uint64_t{0};  // the number no set holds
  bool contains(std::uint64_t number) const;
  void insert(std::uint64_t number);

 private:
  struct Part {
    std::vector<std::uint64_t> slots;
    std::size_t used = 0;
  };
  static constexpr int part_bits = 6;
  std::array<Part, std::size_t{1} << part_bits> parts_;
};

/// The names a run that only looks would have made, kept exactly and compactly: each
/// directory's path once, and an 8.3 name of the characters DOS names are made of as
/// one 64-bit number in a NumberSet; any other name as its text.
class MadeNames {
 public:
  /// The identity of the file made at `relative` (real names joined by '/'), if it was.
  std::optional<FileIdentity> find(std::string_view relative) const;
  /// Adds `relative`, not there yet; its identity.
  FileIdentity add(std::string_view relative);

 private:
  struct Directory {
    NumberSet packed;
    std::unordered_map<std::string, std::uint64_t> others;  // names that do not pack
  };
  std::unordered_map<std::string, std::uint32_t> directory_index_;  // a path -> its place
  std::vector<Directory> directories_;
};

/// What an open for writing would be told, found by looking, for the lookup of a HostFs
/// to settle on: an existing file is reached by a handle that only looks (O_PATH), and
/// what the open would be refused for is asked of the kernel; a new one is reached by a
/// number that no descriptor has. Later opens find the files as the working host would
/// have left them: the names made there, the files cut empty.
class LookingReach final : public WriteReach {
 public:
  /// A file reached to be written, until its close.
  struct Reached {
    bool created = false;  // would be made by this open
    std::uint64_t size = 0;
    FileIdentity identity;
    std::pair<dev_t, ino_t> inode{};  // of an existing file
    uid_t owner = 0;
    std::string found;  // its name on the host, when not in capitals as the entry's is
  };

  explicit LookingReach(SysCalls& sys) : sys_(sys) {}
  ~LookingReach() override;
  LookingReach(const LookingReach&) = delete;
  LookingReach& operator=(const LookingReach&) = delete;

  bool open(int dir, BeneathPath relative, bool seen_regular, OpenedFile& opened) override;
  bool create(int dir, BeneathPath relative, OpenedFile& opened) override;
  bool names_come() const override { return false; }

  /// The file reached by `handle`; null for a handle that reaches none (one to read).
  const Reached* find(int handle) const;
  /// Lets go of the handle of a file reached: what it reached; nullopt for a handle
  /// that reaches none.
  std::optional<Reached> let_go(int handle);
  /// The file `reached` would be cut: empty for the opens after.
  void cut(const Reached& reached);
  /// A handle that stands for the file `relative` (real names joined by '/', beneath
  /// the working directory) made before any entry: from then on there, empty, as a name
  /// an entry made is.
  int made_before_the_entries(const std::string& relative);

 private:
  // A handle that stands for the made file `identity`, reached to be written.
  int reach_made(FileIdentity identity);
  // Whether `inode` is a running program's file, which takes no write open (ETXTBSY):
  // the executables of the processes the user may look at, looked at once, when first
  // asked.
  bool running(std::pair<dev_t, ino_t> inode);

  SysCalls& sys_;
  MadeNames made_;  // relative host paths of the names that would have been made
  // Files that would have been cut, which are empty from then on: inodes by device.
  std::unordered_map<dev_t, NumberSet> cut_;
  std::unordered_map<int, Reached> reached_;  // by handle
  std::optional<std::set<std::pair<dev_t, ino_t>>> programs_;  // running, once looked at
  // A file that would be made has no descriptor: its handle is a number below -1, which
  // no descriptor has and nothing but this host is given.
  int next_made_handle_ = -2;
};

class LookingFs final : public HostFiles {
 public:
  /// As HostFs; what would be done goes to `plan`, which must outlive this object.
  LookingFs(const DriveMap& drives, Plan& plan, SysCalls& sys = system_calls(), std::string home = {});
  LookingFs(const LookingFs&) = delete;
  LookingFs& operator=(const LookingFs&) = delete;

  std::optional<OpenedFile> open_as_written(const WrittenName& name) override;
  OpenedFile open_for_reading(const DosName& name) override;
  /// Opens nothing for writing: the lookup settles on a file as HostFs's does, and the
  /// looking reach answers what the open would be told.
  OpenedFile open_for_writing(const DosName& dos) override;
  std::optional<std::size_t> read(const HostFile& file, std::span<unsigned char> buffer) override;
  std::size_t read_at(const HostFile& file, std::uint64_t offset, std::span<unsigned char> buffer) override {
    return host_.read_at(file, offset, buffer);
  }
  FileIdentity identity(const HostFile& file) override;
  /// For a file reached to be written: its line of the plan, and what the cut and the
  /// stamp would leave; nothing is cut or stamped.
  bool close(const HostFile& file, BeforeClose first, const LocalTime* stamp = nullptr) override;
  void input_ended() override;
  /// The file that the real run makes at `path` (as a setting names it, from the
  /// process's working directory) before any entry, as the sound file is: from then on
  /// there, empty, as a name an entry made is. Its handle, for the channels to guard; -1
  /// when it lies where no entry reaches.
  int made_before_the_entries(const std::string& path);

 private:
  const DriveMap& drives_;
  SysCalls& sys_;
  Plan& plan_;
  LookingReach reach_;  // before the host that is handed it, which goes first
  HostFs host_;
  LocalTimes local_times_;
};

}  // namespace zb
