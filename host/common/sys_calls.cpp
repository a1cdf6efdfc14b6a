/*
 * Puts the kernel and C library calls behind the methods of SysCalls. Nearly all of them ask
 * failing() first and, if it says so, report failure without making the call; geteuid is the
 * exception. Where again_if_interrupted is used, that question is part of the attempt handed to
 * it. write_all builds on write and pwrite to get a whole buffer out.
 */
#include "host/common/sys_calls.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <linux/openat2.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace zb {

int SysCalls::openat2(int dirfd, const char* path, int flags, mode_t mode, std::uint64_t resolve) {
  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags);
  // openat2 is stricter than openat: a mode other than zero without a creating flag is refused
  // with EINVAL.
  how.mode = (flags & O_CREAT) ? mode : 0;
  how.resolve = resolve;
  return again_if_interrupted([&] {
    return failing(Call::openat2) ? -1
                                : static_cast<int>(::syscall(SYS_openat2, dirfd, path, &how, sizeof how));
  });
}

ssize_t SysCalls::write(int fd, const void* buffer, std::size_t size) {
  return again_if_interrupted([&] { return failing(Call::write) ? -1 : ::write(fd, buffer, size); });
}

ssize_t SysCalls::pread(int fd, void* buffer, std::size_t size, off_t offset) {
  return again_if_interrupted([&] { return failing(Call::pread) ? -1 : ::pread(fd, buffer, size, offset); });
}

ssize_t SysCalls::pwrite(int fd, const void* buffer, std::size_t size, off_t offset) {
  return again_if_interrupted([&] { return failing(Call::pwrite) ? -1 : ::pwrite(fd, buffer, size, offset); });
}

int SysCalls::fstatat(int dirfd, const char* path, struct stat* st, int flags) {
  return failing(Call::fstatat) ? -1 : ::fstatat(dirfd, path, st, flags);
}

int SysCalls::unlinkat(int dirfd, const char* path, int flags) {
  return failing(Call::unlinkat) ? -1 : ::unlinkat(dirfd, path, flags);
}

int SysCalls::statx(int dirfd, const char* path, int flags, struct statx* st) {
  return failing(Call::statx) ? -1 : ::statx(dirfd, path, flags, STATX_BASIC_STATS, st);
}

int SysCalls::faccessat(int dirfd, const char* path, int mode, int flags) {
  return again_if_interrupted([&] { return failing(Call::faccessat) ? -1 : ::faccessat(dirfd, path, mode, flags); });
}

int SysCalls::clear_nonblock(int fd) {
  if (failing(Call::fcntl)) return -1;
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags == -1) return -1;
  // These flags belong to the open file description, so the change reaches every duplicate of fd,
  // in other processes too. They are written only when O_NONBLOCK is set.
  return (flags & O_NONBLOCK) ? ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) : 0;
}

// Takes the lowest free number and marks it close-on-exec in one step, which plain dup would not
// do. It shares Call::fcntl with clear_nonblock.
int SysCalls::dup(int fd) { return failing(Call::fcntl) ? -1 : ::fcntl(fd, F_DUPFD_CLOEXEC, 0); }

// Moving by 0 from the current place reports the position without changing it; a pipe or terminal
// has none and gives -1.
off_t SysCalls::offset(int fd) { return failing(Call::lseek) ? -1 : ::lseek(fd, 0, SEEK_CUR); }

ssize_t SysCalls::getdents(int fd, void* buffer, std::size_t size) {
  return again_if_interrupted([&] {
    return failing(Call::getdents) ? -1 : static_cast<ssize_t>(::syscall(SYS_getdents64, fd, buffer, size));
  });
}

bool SysCalls::realpath(const std::string& path, std::string& resolved) {
  if (failing(Call::realpath)) return false;
  // Given a null buffer, realpath allocates the result, which must be freed here. `resolved` is
  // assigned only on success.
  char* real = ::realpath(path.c_str(), nullptr);
  if (!real) return false;
  resolved = real;
  std::free(real);
  return true;
}

bool SysCalls::working_directory(std::string& path) {
  if (failing(Call::getcwd)) return false;
  // With a null buffer and size 0, the C library allocates as much room as the path needs.
  char* cwd = ::getcwd(nullptr, 0);
  if (!cwd) return false;
  path = cwd;
  std::free(cwd);
  return true;
}

bool SysCalls::readlink(const std::string& path, std::string& target) {
  if (failing(Call::readlink)) return false;
  // A link's size is not known before it is read: a longer room until it fits.
  for (std::size_t room = 256;; room *= 2) {
    // The string serves as the buffer, so its contents mean something only when the method returns
    // true.
    target.resize(room);
    const ssize_t got = ::readlink(path.c_str(), target.data(), room);
    if (got < 0) return false;
    // readlink cuts a long target without saying so, so a full buffer may hold only part of it. A
    // target of exactly 256 bytes fills the first round and is accepted in the second, with room
    // for 512.
    if (static_cast<std::size_t>(got) < room) {
      target.resize(static_cast<std::size_t>(got));
      return true;
    }
  }
}

int SysCalls::poll(pollfd* fds, nfds_t n, int timeout_ms) {
  return failing(Call::poll) ? -1 : kernel_poll(fds, n, timeout_ms);
}

// Failure here is 0, "not a terminal", as isatty has no -1.
int SysCalls::isatty(int fd) { return failing(Call::isatty) ? 0 : ::isatty(fd); }

int SysCalls::tcgetattr(int fd, termios* t) { return failing(Call::tcgetattr) ? -1 : ::tcgetattr(fd, t); }

int SysCalls::tcsetattr(int fd, int when, const termios* t) {
  return again_if_interrupted([&] { return failing(Call::tcsetattr) ? -1 : ::tcsetattr(fd, when, t); });
}

int SysCalls::tcflush(int fd, int queue) { return failing(Call::tcflush) ? -1 : ::tcflush(fd, queue); }

int SysCalls::output_queued(int fd) {
  int queued = 0;
  // An empty queue is a valid 0, so failure has to be -1.
  if (failing(Call::output_queued) || ::ioctl(fd, TIOCOUTQ, &queued) != 0) return -1;
  return queued;
}

int SysCalls::window_size(int fd, winsize* size) {
  return failing(Call::window_size) ? -1 : ::ioctl(fd, TIOCGWINSZ, size);
}

int SysCalls::pipe2(int fds[2], int flags) { return failing(Call::pipe2) ? -1 : ::pipe2(fds, flags); }

int SysCalls::inotify_init() {
  // Non-blocking, so a read with no events waiting fails with EAGAIN instead of holding up the
  // caller.
  return failing(Call::inotify_init) ? -1 : ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
}

int SysCalls::inotify_add_watch(int fd, const char* path, std::uint32_t mask) {
  return failing(Call::inotify_add_watch) ? -1 : ::inotify_add_watch(fd, path, mask);
}

int SysCalls::inotify_rm_watch(int fd, int wd) {
  return failing(Call::inotify_rm_watch) ? -1 : ::inotify_rm_watch(fd, wd);
}

uid_t SysCalls::geteuid() { return ::geteuid(); }

pid_t SysCalls::getsid() { return failing(Call::getsid) ? -1 : ::getsid(0); }

pid_t SysCalls::tcgetsid(int fd) { return failing(Call::tcgetsid) ? -1 : ::tcgetsid(fd); }

SysCalls& system_calls() {
  // Made on the first call and shared by all callers after it; the language makes this first use
  // safe between threads.
  static SysCalls calls;
  return calls;
}

// A negative offset means write() at the descriptor's own position; otherwise pwrite() is used and
// that position stays put. A size of 0 succeeds without a call. After a failure, part of the bytes
// may already be written.
bool write_all(SysCalls& sys, int fd, const void* bytes, std::size_t size, off_t offset) {
  const auto* at = static_cast<const unsigned char*>(bytes);
  while (size > 0) {
    const ssize_t n = offset < 0 ? sys.write(fd, at, size) : sys.pwrite(fd, at, size, offset);
    // A result of 0 sets no errno, so one is supplied for callers that report it; trying again
    // could loop forever.
    if (n == 0) errno = ENOSPC;  // nothing taken, and nothing said
    if (n <= 0) return false;
    at += n;
    size -= static_cast<std::size_t>(n);
    // With 10 bytes for offset 100 and 4 taken, the next round writes the remaining 6 at 104.
    if (offset >= 0) offset += n;
  }
  return true;
}

}  // namespace zb
