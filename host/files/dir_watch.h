#pragma once
// The names that come into a directory after it was read, by another program: inotify
// on each directory read, so that a name that exists when its line is read is matched
// whatever the timing.

#include <climits>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/common/sys_calls.h"

namespace zb {

class DirWatch {
 public:
  explicit DirWatch(SysCalls& sys = system_calls()) : sys_(sys) {}
  ~DirWatch();
  DirWatch(const DirWatch&) = delete;
  DirWatch& operator=(const DirWatch&) = delete;

  /// Watches the open directory `dir_fd` for names that come into it; the watch's
  /// number, or -1 where the host cannot watch (no inotify, none left, a file system
  /// without it). Watch before reading the directory, so nothing that comes meanwhile
  /// is missed; the same directory gives the same number.
  int watch(int dir_fd);
  /// A name this run itself created in the directory of watch `wd`: its own coming is no
  /// news (and, as every entry makes one, costs no memory).
  void created(int wd, std::string_view name);
  /// Whoever reads the news: told of each name another program brought.
  class Names {
   public:
    virtual void came(int wd, std::string_view name, bool directory) = 0;

   protected:
    ~Names() = default;
  };
  /// Tells `names` of every name that came into a watched directory since the last
  /// call, in order, with its watch and whether it is a directory. False when some were
  /// lost (the kernel's queue ran over): every directory must then be read again. Read
  /// once an entry: nothing is built for a call that finds only the run's own names.
  bool read(Names& names);
  /// Removes every watch; the instance stays, for watches to come. News still queued
  /// for the old watches comes with their numbers, which are not given again.
  void end();

 private:
  SysCalls& sys_;
  int fd_ = -1;
  bool tried_ = false;  // inotify asked for: fd_ -1 after that means it is not to be had
  // The names created whose events are not yet read, in order, each as its watch's
  // number, its length (a byte: NAME_MAX is 255) and its bytes: the first own_end_
  // bytes of own_, of which those before own_read_ have been read. Emptied when all are
  // read; own_ itself only ever grows, and always has room for one more record past
  // own_end_ once the instance is there, so that a name is written into room it has.
  static constexpr std::size_t longest_record = sizeof(int) + 1 + NAME_MAX;
  std::string own_;
  std::size_t own_end_ = 0;
  void grow_own();  // that room again, out of the way of each entry
  std::size_t own_read_ = 0;
  std::vector<int> watches_;
};

}  // namespace zb
