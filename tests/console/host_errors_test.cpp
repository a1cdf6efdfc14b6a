/*
 * Checks failure_for, which turns the errno of a failed file call into a failure number. A table
 * gives the step, the errno, a character device flag and the number wanted, and one loop compares
 * each row with the result. The step is part of the key because the same errno can mean different
 * things: ENOENT gives 53 when opening for reading but 76 on the way through a directory, and
 * EMFILE gives 53 when reading but 67 when writing or creating.
 */
#include "console/host_errors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace zb {
namespace {

TEST(HostErrorsTest, EveryErrnoOfTheFileCallsHasItsFailure) {
  using S = FileStep;
  struct Case {
    S step;
    int error;
    // Set in a few read and close rows, where it changes the answer: a read with EINVAL gives 57
    // on a device but 75 on a disk file, and ETIMEDOUT gives 24 against 71.
    bool char_device;
    int failure;
  } cases[] = {
      // Opening for reading.
      {S::open_read, ENOENT, false, 53},       {S::open_read, ENOTDIR, false, 76},
      {S::open_read, EACCES, false, 75},       {S::open_read, EPERM, false, 75},
      {S::open_read, EISDIR, false, 75},       {S::open_read, EAGAIN, false, 70},
      {S::open_read, EMFILE, false, 53},       {S::open_read, ENFILE, false, 53},
      {S::open_read, ENAMETOOLONG, false, 53}, {S::open_read, ENOMEM, false, 53},
      {S::open_read, ENXIO, false, 68},        {S::open_read, ENODEV, false, 68},
      {S::open_read, EIO, false, 57},          {S::open_read, ENOMEDIUM, false, 71},
      {S::open_read, EMEDIUMTYPE, false, 72},  {S::open_read, ELOOP, false, 75},
      // Opening an existing file for writing.
      {S::open_write, EACCES, false, 75},      {S::open_write, EPERM, false, 75},
      {S::open_write, EISDIR, false, 75},      {S::open_write, EROFS, false, 70},
      {S::open_write, ETXTBSY, false, 70},     {S::open_write, EAGAIN, false, 70},
      {S::open_write, EWOULDBLOCK, false, 70}, {S::open_write, EBUSY, false, 70},
      {S::open_write, ENXIO, false, 68},       {S::open_write, ELOOP, false, 75},
      {S::open_write, EXDEV, false, 75},       {S::open_write, ENOTDIR, false, 76},
      {S::open_write, EMFILE, false, 67},      {S::open_write, ENFILE, false, 67},
      {S::open_write, EIO, false, 57},         {S::open_write, EINVAL, false, 67},
      // Creating.
      {S::create, ENOSPC, false, 67},          {S::create, EDQUOT, false, 67},
      {S::create, EACCES, false, 75},          {S::create, EPERM, false, 75},
      {S::create, EROFS, false, 70},           {S::create, ENOENT, false, 53},
      {S::create, EMFILE, false, 67},          {S::create, ENAMETOOLONG, false, 67},
      {S::create, EIO, false, 57},             {S::create, ELOOP, false, 75},
      // A directory on the way.
      {S::path, ENOENT, false, 76},            {S::path, ENOTDIR, false, 76},
      {S::path, EACCES, false, 75},            {S::path, ELOOP, false, 75},
      {S::path, EXDEV, false, 75},             {S::path, EIO, false, 57},
      {S::path, ENOMEDIUM, false, 71},         {S::path, ENODEV, false, 68},
      // Reading and closing: disk files and character devices.
      {S::read, EIO, false, 57},               {S::read, EISDIR, false, 75},
      {S::read, EINVAL, false, 75},            {S::read, EAGAIN, false, 70},
      {S::read, EINVAL, true, 57},             {S::read, ETIMEDOUT, true, 24},
      {S::read, ETIMEDOUT, false, 71},         {S::close, EIO, false, 57},
      {S::close, ENOSPC, false, 75},           {S::close, EDQUOT, false, 75},
      {S::close, EPERM, false, 75},            {S::close, ETXTBSY, false, 70},
      {S::close, ENOSPC, true, 57},            {S::close, EBADF, false, 75},
  };
  for (const auto& c : cases) {
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch. On Linux EWOULDBLOCK
    // and EAGAIN are the same number, so those two open_write rows must agree and the message may
    // show either one as EAGAIN.
    EXPECT_EQ(failure_for(c.step, c.error, c.char_device), c.failure)
        << "step " << static_cast<int>(c.step) << ", " << strerrorname_np(c.error)
        << (c.char_device ? ", character device" : "");
  }
}

}  // namespace
}  // namespace zb
