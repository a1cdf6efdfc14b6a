#pragma once
// The Linux file system behind the file channels: normalised DOS names matched, one
// component at a time and ignoring the case of a to z, against the directories they
// lie in; entries confined beneath the working directory, and everything beneath it
// reached through the descriptor the drive map holds.

#include <cerrno>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "console/host_files.h"
#include "host/files/confined_open.h"
#include "host/files/dir_cache.h"
#include "host/files/dir_watch.h"
#include "host/files/drive_map.h"
#include "host/files/host_errors.h"
#include "host/files/local_time.h"
#include "host/common/sys_calls.h"

namespace zb {

/// What becomes of the file that open_for_writing's lookup settles on: the host opens or
/// makes it, or a host that only looks answers as that would have left things.
class WriteReach {
 public:
  virtual ~WriteReach() = default;
  /// The existing file `relative` beneath the directory `dir`, opened for writing without
  /// following a link or blocking: false, errno set (ENOENT when there is none), when it
  /// cannot be. A name that is no regular file is never opened: its failure is raised,
  /// or errno says it (EISDIR, ENXIO). `seen_regular`: the
  /// directory's read has just reported it as a regular file, which spares a look before
  /// the open; the type is still checked on the open file, which decides.
  virtual bool open(int dir, BeneathPath relative, bool seen_regular, OpenedFile& opened) = 0;
  /// `relative` beneath `dir` made anew, empty, where no name stands: false, errno set
  /// (EEXIST when the name is taken), when it cannot be.
  virtual bool create(int dir, BeneathPath relative, OpenedFile& opened) = 0;
  /// Whether a name that create made comes into its directory, and so to its watch as
  /// the run's own news.
  virtual bool names_come() const = 0;
};

class HostFs final : public HostFiles {
 public:
  /// Names are mapped onto the host through `drives`, which must outlive this object.
  /// `home`: the user's home directory, where a typed "~/" leads ("": nowhere).
  explicit HostFs(const DriveMap& drives, SysCalls& sys = system_calls(), std::string home = {});
  /// Files to write are reached through `reach`, which must outlive this object.
  HostFs(const DriveMap& drives, SysCalls& sys, std::string home, WriteReach& reach);
  ~HostFs() override;
  HostFs(const HostFs&) = delete;
  HostFs& operator=(const HostFs&) = delete;

  std::optional<OpenedFile> open_as_written(const WrittenName& name) override;
  OpenedFile open_for_reading(const DosName& name) override;
  OpenedFile open_for_writing(const DosName& dos) override;
  std::optional<std::size_t> read(const HostFile& file, std::span<unsigned char> buffer) override;
  std::size_t read_at(const HostFile& file, std::uint64_t offset, std::span<unsigned char> buffer) override;
  FileIdentity identity(const HostFile& file) override;
  bool close(const HostFile& file, BeforeClose first, const LocalTime* stamp = nullptr) override;
  /// The watches end here, well before the run does: their teardown, a grace period the
  /// kernel waits out, is then over by the time the instance is closed at exit.
  void input_ended() override;

 private:
  // How a cached directory is reached: beneath the working directory, through its
  // descriptor, without a symbolic link (the entries' way) or through any (the
  // listing's); or from a root, by its absolute path.
  enum class Reach { beneath, beneath_through_links, from_root };
  // Where a cached directory lies: its path relative to the working directory, or
  // absolute; each component followed by '/'.
  struct Place {
    Reach reach;
    std::string path;
    auto operator<=>(const Place&) const = default;
  };

  int cwd_fd() const { return drives_.working_directory_fd(); }
  // The standard input as the listing: a file read on from where it stands, through a
  // descriptor of its own; anything else opened anew, its reads waiting a moment at most.
  OpenedFile open_standard_input();
  // The cache of the directory `relative` beneath the working directory; null, `error`
  // set, when it cannot be had. The other form raises the failure of the step `way`.
  // The working directory's own, asked for once an entry, is at hand without a call.
  DirCache* cache_beneath(const std::string& relative, int& error) {
    return relative.empty() && cwd_cache_ ? cwd_cache_ : find_cache_beneath(relative, error);
  }
  DirCache* find_cache_beneath(const std::string& relative, int& error);
  DirCache& cache_beneath(const std::string& relative, FileStep way);
  DirCache& cache_through_links(const std::string& relative);
  DirCache& cache_at(const std::string& absolute);
  // The cache of `place`, read on first use from the directory `open_dir_fd` opened for
  // it (-1 and `open_errno` when it could not be): null, `error` set, when it cannot be
  // read. The other form raises the failure of a directory on the way to a reading.
  DirCache* load_cache(const Place& place, int open_dir_fd, int open_errno, int& error);
  DirCache& loaded_for_reading(const Place& place, int open_dir_fd, int open_errno);
  // One attempt of open_for_writing at `rest` (`walks`: through directories), the way
  // it took left in way_: false when a directory on the way has gone since it was read,
  // unless `last_try`, where that is raised as any failure is. A name that does not
  // walk has its host name in path_ already, `length` bytes.
  bool reach_for_writing(std::string_view rest, bool walks, bool last_try, std::size_t length, OpenedFile& opened);
  // The directories of `rest` before its last component, walked: their real names put in
  // way_, and `last` set to that component. False when one has gone (see way_gone).
  bool walk_way(std::string_view rest, bool last_try, std::string_view& last);
  // The cache of the directory way_ leads to: null when it has gone (see way_gone), any
  // other failure raised as the path's. The working directory's is at hand.
  DirCache* cache_on_way(bool walks, bool last_try) {
    return way_.empty() && cwd_cache_ ? cwd_cache_ : find_cache_on_way(walks, last_try);
  }
  DirCache* find_cache_on_way(bool walks, bool last_try);
  // Whether `error` says that a directory on the way is gone (no longer there, or no
  // directory now), which is no failure but on the last try.
  static bool way_gone(bool walks, bool last_try, int error) {
    return walks && !last_try && (error == ENOENT || error == ENOTDIR);
  }
  // The file of host name `host` (at `path`) that the cache found as `real`, another
  // spelling, opened for writing: false (errno ENOENT) when neither is there.
  bool open_in_other_case(BeneathPath path, std::string_view host, const std::string& real, OpenedFile& opened);
  // Forgets the working directory's cache and those on the way `relative` from its
  // first directory down, and their watches: read and watched again when next asked for.
  void forget_way(const std::string& relative);
  void forget(const Place& place);
  void forget_all();
  // Brings the directories read up to date with the names that came into them since;
  // true when any did (or some were lost, and the directories are to be read again).
  bool catch_up();
  // Gives the open `file` the time `stamp`: false when it cannot have it (no such
  // moment here, or the file is another user's); any other failure's errno in `error`.
  bool give_time(const HostFile& file, const LocalTime& stamp, int& error);
  // What a file gets before it is closed, `first`: 0, or the errno met.
  int ready_to_close(const HostFile& file, BeforeClose first);
  // close for a file that gets nothing before it is closed, for one given no time of
  // its own after `first`, and for one given `stamp` after `first`.
  bool close_only(const HostFile& file);
  bool close_after(const HostFile& file, BeforeClose first);
  bool close_stamped(const HostFile& file, BeforeClose first, const LocalTime& stamp);
  // The handle closed; the failure raised of `error`, the first met before (0: none),
  // or else of the close.
  void close_handle(const HostFile& file, int error);
  [[noreturn]] static void close_failed(const HostFile& file, int error);
  // One attempt: handle -1 when the file does not exist.
  OpenedFile try_open_for_reading(const DosName& name);
  // The file `fd`, opened for reading without blocking, made ready to read: not a
  // directory, blocking again when a block device. Raises the failure met.
  OpenedFile ready_to_read(int fd);

  const DriveMap& drives_;
  SysCalls& sys_;
  std::string home_;
  std::unique_ptr<WriteReach> opening_;  // the reach of a host that opens, when no other is given
  WriteReach& reach_;
  const bool names_come_;  // reach_.names_come(), asked once
  std::map<Place, DirCache> caches_;
  DirWatch watch_;
  LocalTimes local_times_;
  std::map<int, Place> watched_;  // a watch's number -> its directory
  std::map<Place, int> watch_of_;  // a directory -> its watch's number
  // Directories are watched from the first entry on: the listing's lookup reads them
  // once, and a run that makes no entry never pays for the watch's teardown at exit.
  bool watching_ = false;
  // The working directory's cache in caches_, asked for once per entry; null when not
  // there. Elements of a map stay in place until erased.
  DirCache* cwd_cache_ = nullptr;
  // The working directory's watch, asked for once per entry made; -1 when none.
  int cwd_watch_ = -1;
  // The way open_for_writing took to the directory of its name: real names beneath the
  // working directory, each followed by '/'; empty for the working directory itself.
  std::string way_;
  // The path of the file open_for_writing settles on, the way and the name's host name,
  // followed by a NUL: written into this room, which only ever grows.
  std::string path_;
};

}  // namespace zb
