#pragma once
// The one place where the host's errno values become failure numbers.

#include "console/failure.h"

namespace zb {

/// The step of the file layer that met an error.
enum class FileStep {
  path_read,    // a directory on the way to a file opened for reading (missing, a file, refused)
  path_write,   // a directory on the way to a file opened for writing or made
  open_read,    // opening an existing file or device for reading
  open_write,   // opening an existing file for writing
  create,       // creating a new file
  read,         // reading a block
  close,        // cutting to length zero, or closing
};

/// The failure that `error` (an errno value) met at `step` is; `char_device` when the
/// channel is a character device (its read and close failures are device errors).
Failure failure_for(FileStep step, int error, bool char_device = false);

}  // namespace zb
