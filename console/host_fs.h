#pragma once
// How normalised DOS names meet the Linux file system: drives mapped to host
// directories, case-insensitive component matching, confinement, errno mapping.

#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "console/names.h"

namespace zb {

/// Checks a ZEROBYTE_DRIVES value; false with a one-line reason in `error`.
/// The value is a comma-separated list of LETTER=/absolute/path; "" maps nothing more.
bool check_drive_map(std::string_view drives, std::string& error);

/// The host name of one normalised DOS component: bytes above 127 in UTF-8, and the
/// trailing blanks of name part and extension and a bare trailing full stop dropped
/// ("README.   " gives "README"). Empty when nothing of the name part is left.
std::string host_component(std::string_view dos_component);

class HostFs : public DriveState {
 public:
  /// `drives` is the ZEROBYTE_DRIVES value ("D=/srv/cdrom,A=/mnt/floppy"); C: is "/"
  /// unless moved. `cwd` is the working directory (the process's by default). The
  /// current drive is the one whose root is the deepest that holds `cwd`. An empty
  /// `cwd` (none could be obtained) leaves C: current without a current directory.
  HostFs(std::string_view drives, std::string cwd);
  ~HostFs() override;
  HostFs(const HostFs&) = delete;
  HostFs& operator=(const HostFs&) = delete;

  char current_drive() const override;
  std::optional<std::string> current_directory(char drive) const override;
  bool append_current_directory(char drive, std::string& out) const override;

  /// Whether the normalised name lies beneath the current directory of the current
  /// drive (separators of either kind).
  bool beneath_current_directory(std::string_view normalised) const;

  struct Opened {
    int fd = -1;
    bool created = false;  // a new file made by this open: nothing else to check
    struct stat st {};     // the opened file, unless `created`
  };

  /// Opens the file named by a normalised name for reading, without blocking (the
  /// descriptor blocks again afterwards unless it is a regular file). Symbolic links
  /// are followed: the name is the operator's. Raises 53, 64, 68, 70, 75, 76, ...
  Opened open_for_reading(std::string_view normalised);

  /// Opens or creates, for writing, the file that a normalised name beneath the current
  /// directory names, without blocking and without following any symbolic link; an
  /// existing file is not cut. A new file gets the name in capitals. Raises 53, 64, 67,
  /// 68, 70, 75, 76, ...
  Opened open_for_writing(std::string_view normalised);
  /// open_for_writing for a name that beneath_current_directory has already accepted.
  Opened open_for_writing_beneath(std::string_view normalised);

 private:
  struct Drive {
    char letter;
    std::string root;  // absolute, without a trailing '/' (except "/" itself)
  };
  struct FreeBits {
    void operator()(std::uint64_t* p) const { std::free(p); }
  };
  // What a directory held when it was read. Only names holding a to z are kept, by
  // their upper-cased form; names in capitals (the kind this program makes) leave three
  // bits each in a filter of fixed size, so memory does not grow with them.
  struct DirCache {
    // Upper-cased (a to z) name -> real name; an exact capital name wins.
    std::unordered_map<std::string, std::string> names;
    // Bits of the capital names; allocated (lazily zeroed pages) at the first one.
    std::unique_ptr<std::uint64_t[], FreeBits> capitals;
    // Capital names that were not plain regular files (or of a type not reported).
    std::unordered_set<std::string> irregular;
    /// `type` is the directory entry's d_type.
    void add(const std::string& name, unsigned char type);
    /// For a `capital` that may_hold: true unless the directory read reported it as
    /// something other than a regular file. Nearly always no name is irregular.
    bool regular_if_held(const std::string& capital) const {
      return irregular.empty() || !irregular.contains(capital);
    }
    /// The real name of a name that differs from `name` in case only, or nullptr: then
    /// `name` itself is what to try.
    const std::string* find(const std::string& name) const;
    /// False when `capital` (no a to z) was surely not there when the directory was read.
    bool may_hold(std::string_view capital) const;
    /// After the scan: a capital name beside names in other case wins over them.
    void settle(int dir_fd);
  };

  const Drive* drive(char letter) const;
  int cwd_fd();
  DirCache& cache_beneath(const std::string& relative);
  DirCache& cache_at(const std::string& absolute);
  // The cache under `key`, read from the directory `open_dir` opens on first use.
  DirCache& cached(const std::string& key, const std::function<int()>& open_dir);
  // Reads every name of the open directory into `cache`; 0 or the errno met.
  static int scan(int fd, DirCache& cache);
  // One attempt: fd -1 when the file does not exist.
  Opened try_open_for_reading(std::string_view normalised);
  static int open_no_follow(int dir, const std::string& name, int flags, mode_t mode);
  int open_beneath(const std::string& relative, int flags, mode_t mode = 0);

  std::vector<Drive> drives_;
  std::string cwd_;
  char current_drive_ = 'C';
  std::optional<std::string> current_dir_;  // of the current drive, DOS form
  int cwd_fd_ = -1;
  // Keyed by "B" + path relative to the working directory, or "A" + absolute path.
  std::unordered_map<std::string, DirCache> caches_;
  // The working directory's cache in caches_, asked for once per entry; null when not
  // there. Elements of an unordered_map stay in place until erased.
  DirCache* cwd_cache_ = nullptr;
};

}  // namespace zb
