#pragma once
// Opening beneath a directory: never leaving it, never following a symbolic link.

#include <fcntl.h>
#include <sys/types.h>

#include <cerrno>
#include <cstring>

#include "host/common/sys_calls.h"

namespace zb {

namespace confined {
// open_no_follow's failure ENOTDIR where a directory is wanted made ELOOP when `name`
// in `dir` is a link: -1, errno set.
int link_as_loop(SysCalls& sys, int dir, const char* name);
}  // namespace confined

/// Opens `name` (one component) in the directory `dir` without following a symbolic
/// link. A link where a directory is wanted (O_DIRECTORY) reports ELOOP, as any other
/// link does, not ENOTDIR.
inline int open_no_follow(SysCalls& sys, int dir, const char* name, int flags, mode_t mode = 0) {
  const int fd = sys.openat(dir, name, flags | O_NOFOLLOW, mode);
  if (fd < 0 && errno == ENOTDIR && (flags & O_DIRECTORY)) return confined::link_as_loop(sys, dir, name);
  return fd;
}

namespace confined {
// open_beneath's path of more than one component.
int open_walking(SysCalls& sys, int base, const char* relative, int flags, mode_t mode);
}  // namespace confined

/// A path beneath a directory as open_beneath takes it: '/'-separated, no "." or ".."
/// parts, ending in a NUL; `walks` when it has more than one component, which whoever
/// put it together knows.
struct BeneathPath {
  const char* text;
  bool walks;
  /// A path whose components are yet to be looked for.
  static BeneathPath of(const char* text) { return {text, std::strchr(text, '/') != nullptr}; }
};

/// Opens `relative` beneath the directory `base` without leaving it and without
/// following any symbolic link: ELOOP or EXDEV where a link or a way out stands. One
/// component needs no more than O_NOFOLLOW; longer paths go through openat2, or one
/// component at a time where the kernel or a sandbox refuses openat2. -1 with errno set
/// on failure. One component, each entry's case, is opened with no call between.
inline int open_beneath(SysCalls& sys, int base, BeneathPath relative, int flags, mode_t mode = 0) {
  if (!relative.walks) return open_no_follow(sys, base, relative.text, flags, mode);
  return confined::open_walking(sys, base, relative.text, flags, mode);
}

}  // namespace zb
