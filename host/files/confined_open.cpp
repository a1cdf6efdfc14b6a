/*
 * Opens a path of several components beneath a base directory, refusing symbolic links. One
 * openat2 call does it where possible; otherwise each directory is opened from the one before.
 */
#include "host/files/confined_open.h"

#include <fcntl.h>
#include <linux/openat2.h>

#include <cerrno>
#include <string>
#include <string_view>

namespace zb {

int confined::link_as_loop(SysCalls& sys, int dir, const char* name) {
  struct stat st {};
  if (sys.fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) errno = ELOOP;
  return -1;
}

int confined::open_walking(SysCalls& sys, int base, const char* path, int flags, mode_t mode) {
  const std::string_view relative(path);
  constexpr std::uint64_t resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  for (int attempt = 0; attempt < 8; ++attempt) {
    const int fd = sys.openat2(base, path, flags, mode, resolve);
    if (fd >= 0) return fd;
    // A rename or mount anywhere on the system can make it give up spuriously.
    if (errno == EAGAIN) continue;
    // These errors, like eight EAGAINs in a row, lead to the walk below; others, such as ELOOP or
    // ENOENT, are the answer.
    if (errno != ENOSYS && errno != EPERM && errno != E2BIG) return -1;
    break;
  }
  int dir = base;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = relative.find('/', start);
    const std::string part(relative.substr(start, slash - start));
    if (slash == std::string::npos) {
      const int fd = open_no_follow(sys, dir, part.c_str(), flags, mode);
      // Closing may overwrite errno, so the open's own is kept across it. Only directories opened
      // here are closed; base stays the caller's.
      const int saved = errno;
      if (dir != base) sys.close(dir);
      errno = saved;
      return fd;
    }
    const int next = open_no_follow(sys, dir, part.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    const int saved = errno;
    if (dir != base) sys.close(dir);
    if (next < 0) {
      errno = saved;
      return -1;
    }
    dir = next;
    start = slash + 1;
  }
}

}  // namespace zb
