/*
 * Wraps Linux file calls so that their attempts are counted and can be made to fail on demand. A
 * ScopedFault fills the one shared fault, and injected() then checks it on each attempt, making
 * the wrapper return -1 with the chosen errno.
 */
#include "console/sys_calls.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace zb::sys {

namespace {

struct Fault {
  bool active = false;
  Call call{};
  int error = 0;
  int skip = 0;
  int times = 0;
};
Fault fault;
std::uint64_t call_count = 0;

// True (with errno set) when the test's fault is due for this call.
bool injected(Call call) {
  ++call_count;
  if (!fault.active || fault.call != call || fault.times <= 0) return false;
  // With skip 2 and times 1, the first two matching attempts go through, the third fails and later
  // ones go through again.
  if (fault.skip > 0) {
    --fault.skip;
    return false;
  }
  --fault.times;
  errno = fault.error;
  return true;
}

template <typename F>
auto retry_on_eintr(F f) {
  // An injected EINTR is retried too, and each retry uses up one of its times.
  for (;;) {
    auto result = f();
    if (result != -1 || errno != EINTR) return result;
  }
}

}  // namespace

int openat(int dirfd, const char* path, int flags, mode_t mode) {
  return retry_on_eintr([&] { return injected(Call::openat) ? -1 : ::openat(dirfd, path, flags, mode); });
}

int openat2(int dirfd, const char* path, int flags, mode_t mode, std::uint64_t resolve) {
  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags);
  // The kernel refuses a stray mode here with EINVAL, where openat ignores it.
  how.mode = (flags & O_CREAT) ? mode : 0;
  how.resolve = resolve;
  return retry_on_eintr([&] {
    return injected(Call::openat2)
               ? -1
               : static_cast<int>(::syscall(SYS_openat2, dirfd, path, &how, sizeof how));
  });
}

ssize_t read(int fd, void* buffer, std::size_t size) {
  return retry_on_eintr([&] { return injected(Call::read) ? -1 : ::read(fd, buffer, size); });
}

int close(int fd) {
  // Closed before the fault is checked, so an injected failure leaks no descriptor. EINTR counts
  // as success: Linux has already released the number, and a retry could close another file
  // reusing it.
  const int result = ::close(fd);
  if (injected(Call::close)) return -1;
  return result == -1 && errno == EINTR ? 0 : result;
}

int fstat(int fd, struct stat* st) {
  return injected(Call::fstat) ? -1 : ::fstat(fd, st);
}

int ftruncate(int fd, off_t length) {
  return retry_on_eintr([&] { return injected(Call::ftruncate) ? -1 : ::ftruncate(fd, length); });
}

int clear_nonblock(int fd) {
  if (injected(Call::fcntl)) return -1;
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags == -1) return -1;
  return (flags & O_NONBLOCK) ? ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) : 0;
}

ssize_t getdents(int fd, void* buffer, std::size_t size) {
  return retry_on_eintr([&] {
    return injected(Call::getdents) ? -1 : static_cast<ssize_t>(::syscall(SYS_getdents64, fd, buffer, size));
  });
}

std::uint64_t calls() { return call_count; }

ScopedFault::ScopedFault(Call call, int error, int skip, int times) {
  fault = Fault{true, call, error, skip, times};
}

ScopedFault::~ScopedFault() { fault = Fault{}; }

}  // namespace zb::sys
