// The host's file system behind the channels: what each entry costs in a big directory.
#include "host/host_fs.h"

#include <gtest/gtest.h>

#include "console/files.h"
#include "support/faulty_sys_calls.h"
#include "support/temp_dir.h"

namespace zb::test {
namespace {

// Reading the directory once and then answering from memory keeps every entry at the
// cost of its own create, however full the directory is.
TEST(HostFsTest, EachEntryCostsTheSameCallsInABigDirectory) {
  TempDir dir;
  for (int i = 0; i < 3000; ++i) dir.write("old" + std::to_string(i), "");
  FaultySysCalls sys;
  DriveMap drives("D=" + dir.path(), dir.path());
  HostFs host(drives, sys);
  Files files(drives, host);
  files.open_output("FIRST", Channel(3));  // reads the directory
  files.close_file(Channel(3));
  for (int i = 0; i < 50; ++i) {
    const std::uint64_t before = sys.calls();
    files.open_output("NEW" + std::to_string(i), Channel(3));
    files.close_file(Channel(3));
    EXPECT_EQ(sys.calls() - before, 2u) << "a new entry: create and close";
  }
  const std::uint64_t before = sys.calls();
  files.open_output("OLD2999", Channel(3));  // found as old2999, empty
  files.close_file(Channel(3));
  EXPECT_EQ(sys.calls() - before, 4u) << "a look at its type, open, status, close";
  EXPECT_TRUE(dir.exists("old2999"));
  EXPECT_FALSE(dir.exists("OLD2999"));
}

// Names in capitals, the kind this program makes, are not kept one by one, so a big
// directory of them costs no memory; each entry still costs only its own calls.
TEST(HostFsTest, CapitalNamesCostTheirOwnCallsOnly) {
  TempDir dir;
  for (int i = 0; i < 3000; ++i) dir.write("OLD" + std::to_string(i), "data");
  FaultySysCalls sys;
  DriveMap drives("D=" + dir.path(), dir.path());
  HostFs host(drives, sys);
  Files files(drives, host);
  files.open_output("FIRST", Channel(3));  // reads the directory
  files.close_file(Channel(3));
  struct Case {
    std::string name;
    std::uint64_t calls;
    const char* why;
  } cases[] = {
      {"OLD17", 4, "an existing file with data: open, status, cut, close"},
      {"OLD17", 3, "now empty: open, status, close"},
      {"NEW1", 2, "a new entry: create and close"},
      {"NEW1", 5, "the same name again: create refused, a look at its type, open, status, close"},
  };
  for (const auto& c : cases) {
    const std::uint64_t before = sys.calls();
    files.open_output(c.name, Channel(3));
    files.close_file(Channel(3));
    EXPECT_EQ(sys.calls() - before, c.calls) << c.why;
  }
  EXPECT_EQ(dir.size("OLD17"), 0);
  EXPECT_EQ(dir.read("OLD18"), "data");
}

}  // namespace
}  // namespace zb::test
