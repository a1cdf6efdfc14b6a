// The host that only looks, at the system-call seam: nothing it does changes a file, and
// what the kernel would refuse an open for is what it raises.
#include <gtest/gtest.h>

#include <cerrno>

#include "console/files.h"
#include "host/files/drive_map.h"
#include "dry_run/looking_fs.h"
#include "support/failure_of.h"
#include "support/faulty_sys_calls.h"
#include "support/session_harness.h"
#include "support/temp_dir.h"

namespace zb::test {
namespace {

using Call = SysCalls::Call;

struct Looking {
  explicit Looking(const TempDir& dir) : drives("D=" + dir.path(), held_directory(dir.path())) {}
  DriveMap drives;
  FaultySysCalls sys;
  StringOutput out;
  Plan plan{out, MessageText::utf8, true};
  LookingFs host{drives, plan, sys};
  Files files{drives, host};
  void entry(std::string_view name, const LocalTime* stamp = nullptr) {
    files.open_output(name, Channel(3));
    files.close_file(Channel(3), stamp);
  }
};

TEST(LookingFsTest, MakesCutsAndStampsNothingAndPlansItAll) {
  TempDir dir;
  dir.write("DATA.TXT", "12345");
  dir.write("EMPTY.TXT", "");
  Looking l(dir);
  const LocalTime when{1994, 3, 12, 9, 47, 0};
  l.entry("NEW.TXT", &when);
  l.entry("DATA.TXT", &when);
  l.entry("DATA.TXT");
  l.entry("EMPTY.TXT");
  l.entry("NEW.TXT");
  l.plan.finish();
  EXPECT_EQ(l.sys.calls(Call::ftruncate), 0u);
  EXPECT_EQ(l.sys.calls(Call::futimens), 0u);
  EXPECT_EQ(dir.listing(), "DATA.TXT EMPTY.TXT");
  EXPECT_EQ(dir.read("DATA.TXT"), "12345");
  EXPECT_EQ(l.out.text(),
            "make   NEW.TXT                         1994-03-12 09:47:00\n"
            "cut    DATA.TXT      5 bytes           1994-03-12 09:47:00\n"
            "empty  DATA.TXT                        now\n"
            "empty  EMPTY.TXT                       now\n"
            "empty  NEW.TXT                         now\n"
            "total  1 made, 1 cut, 5 bytes freed\n");
}

// What faccessat says of a file or of its directory is the failure of the open or the
// create that was not made.
TEST(LookingFsTest, TheKernelsAnswerIsTheFailure) {
  const struct {
    const char* name;
    bool existing;
    int error;
    Failure failure;
  } cases[] = {
      {"existing, read-only file system", true, EROFS, failure::permission_denied},
      {"existing, immutable", true, EPERM, failure::path_file_access_error},
      {"existing, denied", true, EACCES, failure::path_file_access_error},
      {"new, read-only file system", false, EROFS, failure::permission_denied},
      {"new, directory denied", false, EACCES, failure::path_file_access_error},
  };
  for (const auto& c : cases) {
    TempDir dir;
    if (c.existing) dir.write("FILE.TXT", "data");
    Looking l(dir);
    l.sys.fail(Call::faccessat, c.error);
    EXPECT_EQ(failure_of([&] { l.entry("FILE.TXT"); }), c.failure) << c.name;
    EXPECT_EQ(dir.listing(), c.existing ? "FILE.TXT" : "") << c.name;
  }
}

}  // namespace
}  // namespace zb::test
