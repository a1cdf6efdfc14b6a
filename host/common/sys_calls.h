#pragma once
// The one seam through which the host side makes its system calls on files,
// descriptors and terminals, so that tests can make any of them fail with a chosen
// errno. Every call returns what the system call returns, -1 with errno set on failure.
// Calls that can be interrupted are retried on EINTR, close never (the descriptor is
// gone either way on Linux). The calls that go to the kernel directly, and why:
// - the signal handlers, and the hold on the terminal's writes they share with the
//   thread that writes (signal_teardown.cpp): async-signal-safe calls only, and
//   nothing of a test's fault state may run inside a handler;
// - signal dispositions and masks (sigaction, sigaltstack, pthread_sigmask in
//   signal_teardown.cpp, process.cpp and real_clock.cpp): they fail only for a bad
//   argument, and there is nothing a test could see the program do about it;
// - the clock (clock_gettime, clock_nanosleep in real_clock.cpp, and the handlers'
//   own): time is not a device; tests replace the whole Clock by a virtual one;
// - the sound card (alsa_sink.cpp), reached through ALSA's library, loaded at run time,
//   whose own errors the sink handles; tests use a recording sink instead.

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>

struct winsize;

namespace zb {

/// What `call` returns, asked again while a signal interrupts it.
template <typename F>
auto again_if_interrupted(F call) {
  for (;;) {
    const auto result = call();
    if (result != -1 || errno != EINTR) return result;
  }
}

class SysCalls {
 public:
  SysCalls() = default;
  virtual ~SysCalls() = default;

  // The calls every entry makes are inline: the seam costs a look at the hook, the call,
  // and a look at the result.
  // The call itself, as openat(2) makes it without the C library's handling of its
  // variable arguments: a third of an entry's open.
  int openat(int dirfd, const char* path, int flags, mode_t mode = 0) {
    return again_if_interrupted([&] {
      return failing(Call::openat) ? -1 : static_cast<int>(::syscall(SYS_openat, dirfd, path, flags, mode));
    });
  }
  /// openat2 with RESOLVE_* flags `resolve`; -1 and ENOSYS where the kernel lacks it.
  int openat2(int dirfd, const char* path, int flags, mode_t mode, std::uint64_t resolve);
  ssize_t read(int fd, void* buffer, std::size_t size) {
    return again_if_interrupted([&] { return failing(Call::read) ? -1 : ::read(fd, buffer, size); });
  }
  /// One read at `offset`, the descriptor's own offset left where it was.
  ssize_t pread(int fd, void* buffer, std::size_t size, off_t offset);
  /// One write, as much as the descriptor takes.
  ssize_t write(int fd, const void* buffer, std::size_t size);
  /// One write at `offset`, the descriptor's own offset left where it was.
  ssize_t pwrite(int fd, const void* buffer, std::size_t size, off_t offset);
  int close(int fd) {
    const int result = ::close(fd);
    if (failing(Call::close)) return -1;  // the descriptor is closed all the same
    return result == -1 && errno == EINTR ? 0 : result;
  }
  // The status of the open file by the call fstat(3) makes, without its step between.
  int fstat(int fd, struct stat* st) { return failing(Call::fstat) ? -1 : ::fstatat(fd, "", st, AT_EMPTY_PATH); }
  int fstatat(int dirfd, const char* path, struct stat* st, int flags);
  /// statx(2): the basic fields and the attributes (STATX_ATTR_APPEND, ...) at once.
  int statx(int dirfd, const char* path, int flags, struct statx* st);
  int ftruncate(int fd, off_t length) {
    return again_if_interrupted([&] { return failing(Call::ftruncate) ? -1 : ::ftruncate(fd, length); });
  }
  int unlinkat(int dirfd, const char* path, int flags);
  /// Whether the process's effective user may reach `path` beneath `dirfd` with `mode`
  /// (R_OK, W_OK, X_OK): 0, or -1 with EACCES, EPERM (an immutable file), EROFS, ...
  int faccessat(int dirfd, const char* path, int mode, int flags);
  /// Access and modification time of an open file.
  int futimens(int fd, const timespec times[2]) { return failing(Call::futimens) ? -1 : ::futimens(fd, times); }
  /// Clears O_NONBLOCK on an open descriptor.
  int clear_nonblock(int fd);
  /// A second descriptor of the same open file (sharing its offset), closed on exec.
  int dup(int fd);
  /// The descriptor's own offset (lseek SEEK_CUR).
  off_t offset(int fd);
  /// Raw directory entries (getdents64) into `buffer`; 0 at the end.
  ssize_t getdents(int fd, void* buffer, std::size_t size);
  /// The canonical absolute form of `path`; false (errno set) when it cannot be had.
  bool realpath(const std::string& path, std::string& resolved);
  /// The process's working directory; false (errno set) when it has none (removed).
  bool working_directory(std::string& path);
  /// What the symbolic link `path` holds; false (errno set) when it cannot be read.
  bool readlink(const std::string& path, std::string& target);
  /// poll(2); an interrupted wait returns -1 with EINTR, as the caller must know.
  int poll(pollfd* fds, nfds_t n, int timeout_ms);
  int isatty(int fd);
  int tcgetattr(int fd, termios* t);
  int tcsetattr(int fd, int when, const termios* t);
  /// tcflush(3): drops the terminal's input (TCIFLUSH) or output not yet sent.
  int tcflush(int fd, int queue);
  /// Bytes written to a terminal and not yet sent on its line (TIOCOUTQ); -1 on error.
  int output_queued(int fd);
  int window_size(int fd, winsize* size);
  int pipe2(int fds[2], int flags);
  /// An inotify instance (IN_NONBLOCK, IN_CLOEXEC), a watch on `path`, its removal.
  int inotify_init();
  int inotify_add_watch(int fd, const char* path, std::uint32_t mask);
  int inotify_rm_watch(int fd, int wd);
  /// The process's effective user, which never fails.
  uid_t geteuid();
  /// The session of the process, and the session a terminal belongs to.
  pid_t getsid();
  pid_t tcgetsid(int fd);

  /// The calls a test can make fail.
  enum class Call {
    openat, openat2, read, pread, write, pwrite, close, fstat, fstatat, statx, ftruncate, unlinkat, faccessat, futimens,
    fcntl, lseek, getdents, realpath, getcwd, readlink, poll, isatty, tcgetattr, tcsetattr, tcflush, output_queued,
    window_size, pipe2, getsid, tcgetsid,
    inotify_init, inotify_add_watch, inotify_rm_watch,
  };

 protected:
  /// A seam with a hook of its own, a test's: every call asks its fails().
  struct Hooked {};
  explicit SysCalls(Hooked) : hooked_(true) {}
  /// Whether the next call of `call` is to fail now (with errno set): the test's hook.
  /// Asked once per attempt; the kernel is asked only when it answers false.
  virtual bool fails(Call) { return false; }
  /// The poll itself, once fails() has let it through: the test's hook for a virtual
  /// clock, which a wait that times out moves on instead of real time passing.
  virtual int kernel_poll(pollfd* fds, nfds_t n, int timeout_ms) { return ::poll(fds, n, timeout_ms); }

 private:
  // fails() as the calls ask it: the program's own seam has no hook to ask, which
  // spares every call a look through the table of the seam's functions.
  bool failing(Call call) { return hooked_ && fails(call); }
  const bool hooked_ = false;
};

/// The seam as the program uses it: every call goes to the kernel.
SysCalls& system_calls();

/// Writes all `size` bytes at `offset`, or at the descriptor's own offset when it is
/// negative, a short write followed by the rest. False, with errno set (ENOSPC for a
/// write that took nothing and said nothing), when the descriptor takes no more.
bool write_all(SysCalls& sys, int fd, const void* bytes, std::size_t size, off_t offset = -1);

}  // namespace zb
