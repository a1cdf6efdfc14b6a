// The host's file system as the entries and the listing reach it through the channels:
// names matched against real directories, links never followed, nothing that blocks.
#include "console/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <csignal>
#include <cstring>
#include <memory>
#include <vector>

#include "host/files/host_fs.h"
#include "support/channel_rig.h"
#include "support/failure_of.h"

namespace zb::test {
namespace {

// The working directory is `work` under a temporary directory mapped as drive D:, so
// that the directory above it is at hand for the confinement cases.
class HostFsEntriesTest : public ::testing::Test, protected ChannelRig {
 protected:
  // Paths given to `dir` still start at the temporary directory, so a file that an entry calls X
  // is work/X there.
  HostFsEntriesTest() : ChannelRig("work") {}
};

// Names are brought to the 8.3 form in capitals: trailing spaces and a bare final dot go, inner
// spaces stay, and the ninth letter of LONGNAMES moves into the extension. Byte 0x82 becomes é in
// UTF-8 and is not raised to a capital, unlike the plain letters around it.
TEST_F(HostFsEntriesTest, DirLineNamesMapOntoHostNames) {
  struct Case {
    const char* entry;
    const char* host;
  } cases[] = {
      {"README.   ", "README"},   {"COMMAND.COM", "COMMAND.COM"}, {"A.", "A"},
      {"B B.C  ", "B B.C"},       {"caf\x82.txt", "CAF\xC3\xA9.TXT"},
      {"X.Y Z", "X.Y Z"},         {"LONGNAMES", "LONGNAME.S"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failure_of([&] {
                files->open_output(c.entry, Channel(3));
                files->close_file(Channel(3));
              }), failure::none)
        << c.entry;
    EXPECT_EQ(dir.size(work(c.host)), 0) << c.entry;
  }
  // The names are joined by spaces and may hold spaces themselves: after A comes the single name B
  // B.C.
  EXPECT_EQ(dir.listing("work"), "A B B.C CAF\xC3\xA9.TXT COMMAND.COM LONGNAME.S README X.Y Z");
  // Nothing of the name part is left: no hidden file is made.
  EXPECT_EQ(failure_of([&] { files->open_output("   .TXT", Channel(3)); }), failure::bad_file_name);
}

// An entry takes an existing file whose name differs only in case instead of making a second one.
// If several match, the one in capitals wins, even when the entry was typed in small letters.
TEST_F(HostFsEntriesTest, CaseOfExistingNamesIsMatchedExactFirst) {
  dir.write("work/readme.txt", "lower");
  dir.write("work/Mixed.Txt", "mixed");
  dir.write("work/MIXED.TXT", "upper");
  files->open_output("README.TXT", Channel(3));
  files->close_file(Channel(3));
  files->open_output("mixed.txt", Channel(3));
  files->close_file(Channel(3));
  EXPECT_EQ(dir.listing("work"), "MIXED.TXT Mixed.Txt readme.txt");
  EXPECT_EQ(dir.size("work/readme.txt"), 0);
  EXPECT_EQ(dir.size("work/MIXED.TXT"), 0);
  EXPECT_EQ(dir.read("work/Mixed.Txt"), "mixed");
  // The capital name wins whichever of the two the directory lists first.
  for (int i = 0; i < 10; ++i) {
    const std::string n = std::to_string(i);
    // Odd numbers create the capital name first and even numbers the mixed one, so that neither
    // order of creation can decide the match.
    if (i % 2) dir.write("work/CASE" + n + ".TXT", "upper");
    dir.write("work/Case" + n + ".txt", "mixed");
    if (!(i % 2)) dir.write("work/CASE" + n + ".TXT", "upper");
  }
  // The opens above have already read the directory. Files is built on *host, so it is dropped
  // before the host is replaced and built again after it.
  files.reset();  // a fresh run reads the directory anew
  host = std::make_unique<HostFs>(*drives, sys);
  files = std::make_unique<Files>(*drives, *host);
  for (int i = 0; i < 10; ++i) {
    const std::string n = std::to_string(i);
    files->open_output("case" + n + ".txt", Channel(3));
    files->close_file(Channel(3));
    EXPECT_EQ(dir.size("work/CASE" + n + ".TXT"), 0) << i;
    EXPECT_EQ(dir.read("work/Case" + n + ".txt"), "mixed") << i;
  }
  // The listing is found in whatever case it has on disk.
  dir.write("work/file.lst", "A\r\n");
  files->open_input("FILE.LST", Channel(1));
  EXPECT_EQ(read_line(1), "A");
}

// Each name meets a different change made after the directory was read. GONE.TXT was deleted and
// is made anew, in capitals; LATE.TXT appeared since and is found and emptied; MOVED.TXT changed
// its case on disk and is found under the new spelling.
TEST_F(HostFsEntriesTest, ChangesBehindTheDirectoryReadAreFollowed) {
  dir.write("work/gone.txt", "x");
  dir.write("work/moved.txt", "x");
  files->open_output("FIRST", Channel(3));  // reads the directory
  files->close_file(Channel(3));
  ::unlink(dir.at("work/gone.txt").c_str());
  ::rename(dir.at("work/moved.txt").c_str(), dir.at("work/Moved.txt").c_str());
  dir.write("work/LATE.TXT", "late");
  for (const char* name : {"GONE.TXT", "LATE.TXT", "MOVED.TXT"}) {
    files->open_output(name, Channel(3));
    files->close_file(Channel(3));
  }
  EXPECT_EQ(dir.listing("work"), "FIRST GONE.TXT LATE.TXT Moved.txt");
  // The listing alone would not show whether the late file had been opened or left as it was; size
  // 0 does.
  EXPECT_EQ(dir.size("work/LATE.TXT"), 0);
  EXPECT_EQ(dir.size("work/Moved.txt"), 0);
}

// The kernel lets root write whatever the mode bits say, so the refusal has to come from a look at
// the owner's write bit. Mode 0466 gives write permission to group and others but not to the
// owner, and is refused like 0444.
TEST_F(HostFsEntriesTest, ReadOnlyFilesStayUntouchedForRootToo) {
  dir.write("work/RO.TXT", "keep");
  ::chmod(dir.at("work/RO.TXT").c_str(), 0444);
  EXPECT_EQ(failure_of([&] { files->open_output("RO.TXT", Channel(3)); }), failure::path_file_access_error);
  EXPECT_EQ(dir.read("work/RO.TXT"), "keep");
  // Group and others' write bits do not make it writable.
  ::chmod(dir.at("work/RO.TXT").c_str(), 0466);
  EXPECT_EQ(failure_of([&] { files->open_output("RO.TXT", Channel(3)); }), failure::path_file_access_error);
  EXPECT_EQ(dir.read("work/RO.TXT"), "keep");
  files->open_output("OTHER", Channel(3));  // channel 3 was left free
  files->close_file(Channel(3));
}

TEST_F(HostFsEntriesTest, SymbolicLinksAreNeverFollowedByEntries) {
  dir.write("SECRET.TXT", "secret");
  dir.mkdir("outside");
  ::symlink("../SECRET.TXT", dir.at("work/OUT.TXT").c_str());
  ::symlink("../MADE.TXT", dir.at("work/DANGLE.TXT").c_str());
  ::symlink("../outside", dir.at("work/LINKDIR").c_str());
  dir.write("work/INSIDE.TXT", "inside");
  ::symlink("INSIDE.TXT", dir.at("work/NEAR.TXT").c_str());
  EXPECT_EQ(failure_of([&] { files->open_output("OUT.TXT", Channel(3)); }), failure::path_file_access_error);
  // Creating through a dangling link would make its target, here MADE.TXT outside the working
  // directory.
  EXPECT_EQ(failure_of([&] { files->open_output("dangle.txt", Channel(3)); }), failure::path_file_access_error);
  EXPECT_EQ(failure_of([&] { files->open_output("LINKDIR\\X.TXT", Channel(3)); }), failure::path_file_access_error);
  // This link stays inside the working directory and is refused all the same: the rule is about
  // links, not about where they lead.
  EXPECT_EQ(failure_of([&] { files->open_output("NEAR.TXT", Channel(3)); }), failure::path_file_access_error);
  EXPECT_EQ(dir.read("SECRET.TXT"), "secret");
  EXPECT_EQ(dir.read("work/INSIDE.TXT"), "inside");
  EXPECT_FALSE(dir.exists("MADE.TXT"));
  EXPECT_EQ(dir.listing("outside"), "");
}

// Both separators work, and directory names are matched without regard to case as file names are.
// A new file gets its name in capitals, while sub and old.txt keep theirs.
TEST_F(HostFsEntriesTest, SubdirectoriesOfTheWorkingDirectory) {
  dir.mkdir("work/sub");
  dir.write("work/sub/old.txt", "old");
  files->open_output("SUB\\OLD.TXT", Channel(3));
  files->close_file(Channel(3));
  files->open_output("sub/new.txt", Channel(3));
  files->close_file(Channel(3));
  EXPECT_EQ(dir.listing("work/sub"), "NEW.TXT old.txt");
  EXPECT_EQ(dir.size("work/sub/old.txt"), 0);
}

// A separator is looked for eight bytes at a time: one at any place of a name of any
// length, of either kind, leads into the directory.
TEST_F(HostFsEntriesTest, ASeparatorAnywhereInTheNameLeadsIntoADirectory) {
  const struct {
    const char* directory;
    const char* entry;
    const char* host;
  } cases[] = {
      {"work/a", "A\\X", "work/a/X"},
      {"work/a", "a/B.C", "work/a/B.C"},
      {"work/abcdefg", "ABCDEFG\\NEW.TXT", "work/abcdefg/NEW.TXT"},
      {"work/abcdefgh", "abcdefgh/NAME.TXT", "work/abcdefgh/NAME.TXT"},
      {"work/abcdefgh", "ABCDEFGH\\LONGNAME.TXT", "work/abcdefgh/LONGNAME.TXT"},
      {"work/abcdefgh/ijklmnop", "ABCDEFGH\\IJKLMNOP/Q", "work/abcdefgh/ijklmnop/Q"},
  };
  for (const auto& c : cases) {
    dir.mkdir(c.directory);
    EXPECT_EQ(failure_of([&] {
                files->open_output(c.entry, Channel(3));
                files->close_file(Channel(3));
              }), failure::none)
        << c.entry;
    EXPECT_EQ(dir.size(c.host), 0) << c.entry;
  }
  // And none in a name of eight or more: the file is made in the working directory.
  for (const char* entry : {"ABCDEFG.H", "ABCDEFGH.IJK", "A.BC"}) {
    files->open_output(entry, Channel(3));
    files->close_file(Channel(3));
    EXPECT_EQ(dir.size(work(entry)), 0) << entry;
  }
}

TEST_F(HostFsEntriesTest, OpeningNeverBlocks) {
  ASSERT_EQ(::mkfifo(dir.at("work/FIFO").c_str(), 0666), 0);
  // A plain open for writing would wait here for a reader. A non-blocking one gets ENXIO at once,
  // as does opening a socket file, and that becomes device_unavailable.
  EXPECT_EQ(failure_of([&] { files->open_output("FIFO", Channel(3)); }), failure::device_unavailable);
  const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socket_path = dir.at("work/SOCK");
  // The copy below adds no terminating zero. Being strictly shorter than sun_path leaves room for
  // the one the zeroed structure already has.
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  socket_path.copy(address.sun_path, socket_path.size());
  ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(failure_of([&] { files->open_output("SOCK", Channel(3)); }), failure::device_unavailable);
  EXPECT_EQ(failure_of([&] { files->open_input("SOCK", Channel(1)); }), failure::device_unavailable);
  ::close(s);
  // A listing that is a FIFO without a writer opens at once.
  files->open_input("FIFO", Channel(1));
  files->close_file(Channel(1));
}

TEST_F(HostFsEntriesTest, AFileUnderAnotherProcesssLeaseFailsAtOnce) {
  dir.write("work/LEASED.TXT", "leased");
  // The kernel grants a read lease only on a descriptor opened read-only.
  const int holder = ::open(dir.at("work/LEASED.TXT").c_str(), O_RDONLY | O_CLOEXEC);
  if (::fcntl(holder, F_SETLEASE, F_RDLCK) != 0) {
    ::close(holder);
    GTEST_SKIP() << "leases are not granted here: " << std::strerror(errno);
  }
  // The break of the lease is signalled to its holder, this process.
  auto old = std::signal(SIGIO, SIG_IGN);
  // An open for writing conflicts with the read lease and would normally wait for the holder to
  // give it up. Without blocking it fails with EWOULDBLOCK, reported as permission_denied.
  EXPECT_EQ(failure_of([&] { files->open_output("LEASED.TXT", Channel(3)); }), failure::permission_denied);
  ::fcntl(holder, F_SETLEASE, F_UNLCK);
  ::close(holder);
  // By default SIGIO ends the process, so the old handling comes back only after the lease has
  // been released.
  std::signal(SIGIO, old);
  EXPECT_EQ(dir.read("work/LEASED.TXT"), "leased");
}

TEST_F(HostFsEntriesTest, MissingFilesDirectoriesAndPathPartsThatAreFiles) {
  dir.mkdir("work/SUB");
  dir.write("work/PLAIN", "x");
  // A missing last part is file_not_found, but a missing or non-directory part before it is
  // path_not_found in both directions. A directory named as the file is path_file_access_error,
  // and drive E: is not mapped. MISSING.TXT appears for input only, because output would create
  // it.
  struct Case {
    const char* name;
    bool output;
    Failure failure;
  } cases[] = {
      {"MISSING.TXT", false, failure::file_not_found}, {"NODIR\\X.TXT", false, failure::path_not_found}, {"NODIR\\X.TXT", true, failure::path_not_found},
      {"PLAIN\\X", false, failure::path_not_found},    {"PLAIN\\X", true, failure::path_not_found},      {"SUB", false, failure::path_file_access_error},
      {"SUB", true, failure::path_file_access_error},          {".", true, failure::path_file_access_error},             {".", false, failure::path_file_access_error},
      {"SUB\\", true, failure::path_file_access_error},        {"NODIR\\", true, failure::path_not_found},       {"E:X", false, failure::device_unavailable},
      {"E:\\X", false, failure::device_unavailable},       {"*.TXT", false, failure::bad_file_name},        {"*.TXT", true, failure::bad_file_name},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(open_failure(c.name, c.output), c.failure)
        << c.name << (c.output ? " for output" : " for input");
  }
  // None of the refused opens for output may leave a file behind.
  EXPECT_EQ(dir.listing("work"), "PLAIN SUB");
}

}  // namespace
}  // namespace zb::test
