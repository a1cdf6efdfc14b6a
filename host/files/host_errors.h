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

/// The failure that `error` (an errno value) met at `step` is, with its cause in Linux
/// words (error_cause); `char_device` when the channel is a character device (its read
/// and close failures are device errors).
CausedFailure failure_for(FileStep step, int error, bool char_device = false);

/// What `error` at `step` means, in a few plain words, as the line on standard error
/// says it: the system's own description ("is a directory", "too many open files"),
/// or the program's rule it stands for ("a symbolic link" where none is followed).
std::string_view error_cause(FileStep step, int error);

}  // namespace zb
