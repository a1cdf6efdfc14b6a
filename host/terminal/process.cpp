#include "host/terminal/process.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "host/terminal/signal_teardown.h"

namespace zb {

void prepare_process(SysCalls& sys) {
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    struct stat st {};
    if (sys.fstat(fd, &st) == 0 || errno != EBADF) continue;
    // The lowest free number is this one, as the ones below it are open by now.
    const int opened = sys.openat(AT_FDCWD, "/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) sys.close(opened);
  }
  signal_teardown::ignore_reported_failures();
}

}  // namespace zb
