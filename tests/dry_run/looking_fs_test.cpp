// The host that only looks, at the system-call seam: nothing it does changes a file, and
// what the kernel would refuse an open for is what it raises.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "console/files.h"
#include "host/files/drive_map.h"
#include "dry_run/looking_fs.h"
#include "support/drive_roots.h"
#include "support/failure_of.h"
#include "support/faulty_sys_calls.h"
#include "support/session_harness.h"
#include "support/temp_dir.h"

namespace zb::test {
namespace {

using Call = SysCalls::Call;

struct Looking {
  explicit Looking(const TempDir& dir) : drives(drive_roots("D=" + dir.path()), held_directory(dir.path())) {}
  DriveMap drives;
  FaultySysCalls sys;
  StringOutput out;
  Plan plan{out, MessageText::utf8, true};
  LookingFs host{drives, plan, sys};
  Files files{drives, host, &plan};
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

namespace zb::test {
namespace {

// The names a dry run plans to make are kept exactly: every one added is found, with an
// identity of its own, and no other name is, whether it packs into a number or not.
TEST(MadeNamesTest, EveryNameMadeIsFoundAndNoOther) {
  MadeNames made;
  const std::vector<std::string> names = {
      "A", "README", "NAME.TXT", "B B.C", "X.Y Z", "12345678.123", "~!#$%&'(.)-@", "^_`{}~",
      "SUB/NAME.TXT", "SUB/DEEP/A", "CAF\xC3\x89.TXT", "LONGNAMES", "lower.txt", "A.B.C", "SUB/CAF\xC3\x89"};
  const std::vector<std::string> others = {
      "B", "READM", "README.", "NAME.TX", "NAMETXT", "NAME.TXT ", " NAME.TXT", "SUB/README", "SUB/DEEP/B",
      "DEEP/A", "CAF\xC3\x89.TX", "LONGNAME", "LOWER.TXT", "A.B", "NAME.TXT/X", "SUB/CAF\xC3\x89.TXT"};
  std::vector<FileIdentity> identities;
  for (const std::string& name : names) {
    EXPECT_FALSE(made.find(name)) << name;
    identities.push_back(made.add(name));
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    ASSERT_TRUE(made.find(names[i])) << names[i];
    EXPECT_EQ(*made.find(names[i]), identities[i]) << names[i];
    for (std::size_t j = 0; j < i; ++j) EXPECT_FALSE(identities[i] == identities[j]) << names[i] << " " << names[j];
  }
  for (const std::string& name : others) EXPECT_FALSE(made.find(name)) << name;
  // Many names in one directory, through every growth of the tables.
  for (int i = 0; i < 200000; i += 2) made.add("N" + std::to_string(i) + ".TXT");
  for (int i = 0; i < 200000; ++i) {
    EXPECT_EQ(made.find("N" + std::to_string(i) + ".TXT").has_value(), i % 2 == 0) << i;
  }
}

}  // namespace
}  // namespace zb::test
