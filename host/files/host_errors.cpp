#include "host/files/host_errors.h"

#include <cerrno>
#include <iterator>

namespace zb {

namespace {

using namespace failure;

// In the path column: a directory on the way fails as the opening it leads to would.
constexpr Failure as_the_opening{-1, ""};

// What an errno means at each step; none leaves it to the step's own (below).
struct ErrnoMeaning {
  int error;
  Failure path;     // a directory on the way
  Failure opening;  // opening for reading or writing, creating
  Failure data;     // reading, cutting, closing
};

constexpr ErrnoMeaning meanings[] = {
    // What the device or the medium reports, whatever the step.
    {EIO, device_io_error, device_io_error, device_io_error},
    {ENOMEDIUM, disk_not_ready, disk_not_ready, disk_not_ready},
    {EMEDIUMTYPE, disk_media_error, disk_media_error, disk_media_error},
    // ENXIO is also a FIFO without a reader, or a socket.
    {ENXIO, device_unavailable, device_unavailable, device_unavailable},
    {ENODEV, device_unavailable, device_unavailable, device_unavailable},
    {EROFS, permission_denied, permission_denied, permission_denied},  // write-protected
    // Sharing and lock violations: a lease held by another process, a running
    // program's file, a busy file.
    {EAGAIN, permission_denied, permission_denied, permission_denied},
    {ETXTBSY, permission_denied, permission_denied, permission_denied},
    {EBUSY, permission_denied, permission_denied, permission_denied},
    // Access refused: mode bits, an immutable or append-only file, a symbolic link that
    // is never followed, a way out of the directory; a directory where a file is wanted.
    {EACCES, path_file_access_error, path_file_access_error, none},
    {EPERM, path_file_access_error, path_file_access_error, none},
    {ELOOP, path_file_access_error, path_file_access_error, none},
    {EXDEV, path_file_access_error, path_file_access_error, none},
    {EISDIR, none, path_file_access_error, none},
    // No descriptor left, in the process or the system: no missing directory.
    {EMFILE, as_the_opening, none, none},
    {ENFILE, as_the_opening, none, none},
    {ENOTDIR, none, path_not_found, none},
    {ENOENT, none, file_not_found, none},
};

}  // namespace

static Failure numbered_failure_for(FileStep step, int error, bool char_device) {
  // A device that does not answer in time; a disk that is not ready.
  if (error == ETIMEDOUT) return char_device ? device_timeout : disk_not_ready;
  const ErrnoMeaning* meaning = nullptr;
  for (const ErrnoMeaning& m : meanings) {
    if (m.error == error) meaning = &m;
  }
  switch (step) {
    case FileStep::path_read:
    case FileStep::path_write:
      if (meaning && meaning->path == as_the_opening) {
        return numbered_failure_for(step == FileStep::path_read ? FileStep::open_read : FileStep::open_write, error, char_device);
      }
      return meaning && meaning->path != none ? meaning->path : path_not_found;
    case FileStep::open_read:
      return meaning && meaning->opening != none ? meaning->opening : file_not_found;
    case FileStep::open_write:
    case FileStep::create:
      return meaning && meaning->opening != none ? meaning->opening : too_many_files;
    case FileStep::read:
    case FileStep::close:
      if (meaning && meaning->data != none) return meaning->data;
      return char_device ? device_io_error : path_file_access_error;
  }
  return device_io_error;
}

CausedFailure failure_for(FileStep step, int error, bool char_device) {
  return {numbered_failure_for(step, error, char_device), error_cause(step, error)};
}

}  // namespace zb
