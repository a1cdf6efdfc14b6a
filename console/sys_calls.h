#pragma once
// The one seam through which the file layer makes its system calls, so that tests can
// make any of them fail with a chosen errno. Open and read are retried on EINTR;
// close never is (the descriptor is gone either way on Linux).

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>

namespace zb::sys {

/// The calls that can be made to fail.
enum class Call { openat, openat2, read, close, fstat, ftruncate, fcntl, getdents };

/// Each call returns -1 with errno set on failure, like the system call.
int openat(int dirfd, const char* path, int flags, mode_t mode = 0);
/// openat2 with RESOLVE_* flags `resolve`; -1 and ENOSYS where the kernel lacks it.
int openat2(int dirfd, const char* path, int flags, mode_t mode, std::uint64_t resolve);
ssize_t read(int fd, void* buffer, std::size_t size);
int close(int fd);
int fstat(int fd, struct stat* st);
int ftruncate(int fd, off_t length);
/// Clears O_NONBLOCK on an open descriptor.
int clear_nonblock(int fd);
/// Raw directory entries (getdents64) into `buffer`; 0 at the end.
ssize_t getdents(int fd, void* buffer, std::size_t size);

/// The number of calls made through this seam so far (for tests that count them).
std::uint64_t calls();

/// While alive, the `skip`+1-th call of `call` (counting from now) and the `times`-1
/// calls after it fail with `error`. A failing close still closes the descriptor.
class ScopedFault {
 public:
  ScopedFault(Call call, int error, int skip = 0, int times = 1);
  ~ScopedFault();
  ScopedFault(const ScopedFault&) = delete;
  ScopedFault& operator=(const ScopedFault&) = delete;
};

}  // namespace zb::sys
