/*
 * Pins down, row by row, which program failure a host errno turns into. Each row goes through
 * failure_for with the step that was under way, the errno and whether the file is a character
 * device, and the answer is compared with the failure the row names. No file is opened and no
 * system call is made to fail: the errno values are handed in as plain numbers, so rows share no
 * state and their order does not matter.
 */
#include "host/files/host_errors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "support/printers.h"

namespace zb {
namespace {

// The errno alone does not settle the failure, so the same one appears under several steps. ENOENT
// gives file_not_found when a file is opened for reading or created, but path_not_found for a
// directory on the way. EMFILE gives file_not_found on the reading side (open_read, path_read) and
// too_many_files on the writing side (open_write, create, path_write). A change made for one step
// has to leave the other steps' rows as they are.
TEST(HostErrorsTest, EveryErrnoOfTheFileCallsHasItsFailure) {
  using S = FileStep;
  // Rows are filled by position, so the fields must keep this order. char_device is true in just
  // three rows, each paired with a false row of the same step and errno to show that the flag
  // decides: ETIMEDOUT on a read is device_timeout for a character device and disk_not_ready for a
  // disk file.
  struct Case {
    S step;
    int error;
    bool char_device;
    Failure failure;
  } cases[] = {
      // Opening for reading.
      {S::open_read, ENOENT, false, failure::file_not_found},       {S::open_read, ENOTDIR, false, failure::path_not_found},
      {S::open_read, EACCES, false, failure::path_file_access_error},       {S::open_read, EPERM, false, failure::path_file_access_error},
      {S::open_read, EISDIR, false, failure::path_file_access_error},       {S::open_read, EAGAIN, false, failure::permission_denied},
      {S::open_read, EMFILE, false, failure::file_not_found},       {S::open_read, ENFILE, false, failure::file_not_found},
      {S::open_read, ENAMETOOLONG, false, failure::file_not_found}, {S::open_read, ENOMEM, false, failure::file_not_found},
      {S::open_read, ENXIO, false, failure::device_unavailable},        {S::open_read, ENODEV, false, failure::device_unavailable},
      {S::open_read, EIO, false, failure::device_io_error},          {S::open_read, ENOMEDIUM, false, failure::disk_not_ready},
      {S::open_read, EMEDIUMTYPE, false, failure::disk_media_error},  {S::open_read, ELOOP, false, failure::path_file_access_error},
      // Opening an existing file for writing.
      {S::open_write, EACCES, false, failure::path_file_access_error},      {S::open_write, EPERM, false, failure::path_file_access_error},
      {S::open_write, EISDIR, false, failure::path_file_access_error},      {S::open_write, EROFS, false, failure::permission_denied},
      {S::open_write, ETXTBSY, false, failure::permission_denied},     {S::open_write, EAGAIN, false, failure::permission_denied},
      {S::open_write, EWOULDBLOCK, false, failure::permission_denied}, {S::open_write, EBUSY, false, failure::permission_denied},
      {S::open_write, ENXIO, false, failure::device_unavailable},       {S::open_write, ELOOP, false, failure::path_file_access_error},
      {S::open_write, EXDEV, false, failure::path_file_access_error},       {S::open_write, ENOTDIR, false, failure::path_not_found},
      {S::open_write, EMFILE, false, failure::too_many_files},      {S::open_write, ENFILE, false, failure::too_many_files},
      {S::open_write, EIO, false, failure::device_io_error},         {S::open_write, EINVAL, false, failure::too_many_files},
      // Creating.
      {S::create, ENOSPC, false, failure::too_many_files},          {S::create, EDQUOT, false, failure::too_many_files},
      {S::create, EACCES, false, failure::path_file_access_error},          {S::create, EPERM, false, failure::path_file_access_error},
      {S::create, EROFS, false, failure::permission_denied},           {S::create, ENOENT, false, failure::file_not_found},
      {S::create, EMFILE, false, failure::too_many_files},          {S::create, ENAMETOOLONG, false, failure::too_many_files},
      {S::create, EIO, false, failure::device_io_error},             {S::create, ELOOP, false, failure::path_file_access_error},
      // A directory on the way.
      {S::path_read, ENOENT, false, failure::path_not_found},            {S::path_write, ENOTDIR, false, failure::path_not_found},
      {S::path_read, EACCES, false, failure::path_file_access_error},            {S::path_write, ELOOP, false, failure::path_file_access_error},
      {S::path_write, EXDEV, false, failure::path_file_access_error},             {S::path_read, EIO, false, failure::device_io_error},
      {S::path_write, ENOMEDIUM, false, failure::disk_not_ready},         {S::path_read, ENODEV, false, failure::device_unavailable},
      // No descriptor left: the opening's own failure, as for the file itself.
      {S::path_read, EMFILE, false, failure::file_not_found},            {S::path_read, ENFILE, false, failure::file_not_found},
      {S::path_write, EMFILE, false, failure::too_many_files},           {S::path_write, ENFILE, false, failure::too_many_files},
      {S::create, ENFILE, false, failure::too_many_files},
      // Reading and closing: disk files and character devices.
      {S::read, EIO, false, failure::device_io_error},               {S::read, EISDIR, false, failure::path_file_access_error},
      {S::read, EINVAL, false, failure::path_file_access_error},            {S::read, EAGAIN, false, failure::permission_denied},
      {S::read, EINVAL, true, failure::device_io_error},             {S::read, ETIMEDOUT, true, failure::device_timeout},
      {S::read, ETIMEDOUT, false, failure::disk_not_ready},         {S::close, EIO, false, failure::device_io_error},
      {S::close, ENOSPC, false, failure::path_file_access_error},           {S::close, EDQUOT, false, failure::path_file_access_error},
      {S::close, EPERM, false, failure::path_file_access_error},            {S::close, ETXTBSY, false, failure::permission_denied},
      {S::close, ENOSPC, true, failure::device_io_error},            {S::close, EBADF, false, failure::path_file_access_error},
  };
  // EXPECT_EQ does not stop the loop, so one run reports every row that disagrees.
  for (const auto& c : cases) {
    // The step is printed as its enumerator's number, the errno by name. On Linux EWOULDBLOCK and
    // EAGAIN are one number, so their two open_write rows must expect the same failure, and either
    // one failing is reported as EAGAIN.
    EXPECT_EQ(failure_for(c.step, c.error, c.char_device), c.failure)
        << "step " << static_cast<int>(c.step) << ", " << strerrorname_np(c.error)
        << (c.char_device ? ", character device" : "");
  }
}

}  // namespace
}  // namespace zb
