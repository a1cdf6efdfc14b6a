#include "console/host_errors.h"

#include <cerrno>

#include "console/failure.h"

namespace zb {

int failure_for(FileStep step, int error, bool char_device) {
  using namespace failure;
  // What the device or the medium reports, whatever the step.
  switch (error) {
    case EIO: return device_io_error;
    case ENOMEDIUM: return disk_not_ready;
    case EMEDIUMTYPE: return disk_media_error;
    case ENXIO:  // also a FIFO without a reader, or a socket
    case ENODEV: return device_unavailable;
    case EROFS: return permission_denied;  // write-protected medium
    case ETIMEDOUT: return char_device ? device_timeout : disk_not_ready;
    // Sharing and lock violations: a lease held by another process, a running
    // program's file, a busy file.
    case EAGAIN:
    case ETXTBSY:
    case EBUSY: return permission_denied;
    default: break;
  }
  switch (step) {
    case FileStep::path:
      switch (error) {
        case EACCES:
        case EPERM:
        case ELOOP:
        case EXDEV: return path_file_access_error;
        default: return path_not_found;
      }
    case FileStep::open_read:
    case FileStep::open_write:
    case FileStep::create:
      switch (error) {
        case ENOTDIR: return path_not_found;
        // Access refused: mode bits, an immutable or append-only file, a directory,
        // a symbolic link that is never followed, a way out of the directory.
        case EACCES:
        case EPERM:
        case EISDIR:
        case ELOOP:
        case EXDEV: return path_file_access_error;
        case ENOENT: return file_not_found;
        default: return step == FileStep::open_read ? file_not_found : too_many_files;
      }
    case FileStep::read:
    case FileStep::close:
      return char_device ? device_io_error : path_file_access_error;
  }
  return device_io_error;
}

}  // namespace zb
