// The causes the failure line gives in Linux words: the system's own, or the program's
// rule where those would mislead.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "host/files/host_errors.h"

namespace zb {
namespace {

TEST(ErrorCausesTest, EachErrnoHasItsWordsAtItsStep) {
  using S = FileStep;
  const struct {
    S step;
    int error;
    std::string cause;
  } cases[] = {
      {S::open_write, EISDIR, "is a directory"},
      {S::open_read, EISDIR, "is a directory"},
      // No link is followed on the entries' way; the listing's name follows them.
      {S::open_write, ELOOP, "a symbolic link"},
      {S::path_write, ELOOP, "a symbolic link"},
      {S::open_read, ELOOP, "too many levels of symbolic links"},
      {S::open_write, EACCES, "no write permission"},
      {S::create, EACCES, "no write permission"},
      {S::open_read, EACCES, "no read permission"},
      {S::path_read, EACCES, "no search permission"},
      {S::path_write, EACCES, "no search permission"},
      {S::open_write, ENXIO, "not a regular file"},
      {S::open_write, EAGAIN, "leased by another program"},
      {S::open_write, EMFILE, "too many open files"},
      {S::create, ENOSPC, "no space left on device"},
      {S::close, EDQUOT, "disk quota exceeded"},
      {S::open_write, EROFS, "read-only file system"},
      {S::read, EIO, "input/output error"},
      {S::path_write, ENOTDIR, "not a directory"},
      // No descriptor left on the way: the opening's own number, and the cause said.
      {S::path_write, EMFILE, "too many open files"},
      // "File not found" says it already.
      {S::open_read, ENOENT, ""},
      {S::open_read, 0, ""},
      {S::open_read, 100000, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_cause(c.step, c.error), c.cause) << static_cast<int>(c.step) << ", " << c.error;
  }
}

TEST(ErrorCausesTest, TheFailureCarriesItsCause) {
  const CausedFailure f = failure_for(FileStep::open_write, EISDIR);
  EXPECT_EQ(f.failure, failure::path_file_access_error);
  EXPECT_EQ(f.cause, "is a directory");
  // A cause outlives the calls after it.
  const std::string_view first = failure_for(FileStep::close, ENOSPC).cause;
  (void)failure_for(FileStep::close, EIO);
  EXPECT_EQ(first, "no space left on device");
}

}  // namespace
}  // namespace zb
