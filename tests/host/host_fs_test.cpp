// The host's file system behind the channels: what each entry costs in a big directory.
#include "host/host_fs.h"

#include <gtest/gtest.h>

#include <fstream>

#include "console/files.h"
#include "support/failure_of.h"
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
    EXPECT_EQ(sys.calls() - before, 3u) << "a new entry: the directory's news, create, close";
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
      {"NEW1", 3, "a new entry: the news, create and close"},
      {"NEW1", 6, "the same name again: the news, create refused, a look at its type, open, status, close"},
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

// A name that comes into the directory after it was read, from another program and in
// lower case, is matched when its line comes: cut, not joined by a capital twin.
struct LateNames : ::testing::Test {
  LateNames() : drives("", dir.path()), host(drives, sys), files(drives, host) {}
  Failure entry(const std::string& name) {
    return failure_of([&] {
      files.open_output(name, Channel(3));
      files.close_file(Channel(3));
    });
  }
  TempDir dir;
  FaultySysCalls sys;
  DriveMap drives;
  HostFs host;
  Files files;
};

TEST_F(LateNames, ALowerCaseFileMadeAfterTheDirectoryWasReadIsCut) {
  dir.write("early.txt", "early");
  EXPECT_EQ(entry("FIRST"), failure::none);  // the directory is read here
  dir.write("late.txt", "late");
  dir.mkdir("Later");
  EXPECT_EQ(entry("LATE.TXT"), failure::none);
  EXPECT_EQ(entry("EARLY.TXT"), failure::none);
  EXPECT_EQ(entry("LATER"), failure::path_file_access_error) << "a directory that came late";
  EXPECT_EQ(dir.listing(), "FIRST Later early.txt late.txt");
  EXPECT_EQ(dir.size("late.txt"), 0);
  EXPECT_EQ(dir.size("early.txt"), 0);
}

TEST_F(LateNames, NewsLostInAnOverflowMeansTheDirectoryIsReadAgain) {
  EXPECT_EQ(entry("FIRST"), failure::none);
  // More names than the kernel queues for a watch that is not read meanwhile.
  std::ifstream limit("/proc/sys/fs/inotify/max_queued_events");
  int queued = 16384;
  limit >> queued;
  if (queued > 100000) GTEST_SKIP() << "the inotify queue holds " << queued << " events";
  for (int i = 0; i <= queued; ++i) dir.write("F" + std::to_string(i), "");
  dir.write("late.txt", "late");
  const std::uint64_t before = sys.calls();
  EXPECT_EQ(entry("LATE.TXT"), failure::none);
  EXPECT_GT(sys.calls() - before, 5u) << "the directory was read again";
  EXPECT_EQ(dir.size("late.txt"), 0);
  EXPECT_FALSE(dir.exists("LATE.TXT"));
}

TEST_F(LateNames, WithoutInotifyTheDirectoryIsAsItWasRead) {
  sys.fail(SysCalls::Call::inotify_init, EMFILE);
  EXPECT_EQ(entry("FIRST"), failure::none);
  dir.write("late.txt", "late");
  EXPECT_EQ(entry("LATE.TXT"), failure::none);
  EXPECT_TRUE(dir.exists("LATE.TXT")) << "a capital twin, as before";
  EXPECT_EQ(dir.read("late.txt"), "late");
}

}  // namespace
}  // namespace zb::test
