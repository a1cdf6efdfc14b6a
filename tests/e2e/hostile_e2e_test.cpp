// Listings written to do harm: lines that try to leave the working directory, or to
// reach something that is not a plain file, and listings too large or not files at all.
// Each hostile line runs against a directory with sentinel files around the working
// directory: no sentinel may change, nothing may block, and the line gets the failure
// screens. The large listings must end clearly, never crash or hang.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "support/fault_kit.h"
#include "support/listings.h"
#include "support/pty_harness.h"
#include "support/temp_dir.h"

namespace zb::test {
namespace {

// The tree: ROOT/S.TXT and ROOT/OUT.DAT beside ROOT/work, the working directory, which
// holds its own sentinel and whatever a case adds. Drive C: is ROOT and D: is ROOT too,
// so that names from the root or from another drive reach the sentinels.
class HostileTree {
 public:
  HostileTree() : work_(dir_.mkdir("work")) {
    dir_.write("S.TXT", "sentinel beside the working directory\n");
    dir_.write("OUT.DAT", "another sentinel\n");
    dir_.write("work/KEEP.DAT", "a sentinel no line names\n");
  }
  const std::string& root() const { return dir_.path(); }
  const std::string& work() const { return work_; }
  const TempDir& dir() const { return dir_; }

  PtyOptions options(const std::string& listing) const {
    PtyOptions o = listing_run(work_, listing);
    o.env["ZEROBYTE_DRIVES"] = "C=" + root() + ",D=" + root();
    return o;
  }

 private:
  TempDir dir_;
  std::string work_;
};

struct HostileLine {
  const char* name;
  const char* entry;  // columns 1-8 of the line
  const char* ext;    // columns 10-12
  bool (*prepare)(const HostileTree&);
};
void PrintTo(const HostileLine& line, std::ostream* out) { *out << line.name; }

// Each makes what its line aims at; false when this machine cannot make it.
bool nothing(const HostileTree&) { return true; }
bool symlink_to(const std::string& target, const std::string& link) {
  return ::symlink(target.c_str(), link.c_str()) == 0;
}
bool link_out(const HostileTree& t) { return symlink_to("../S.TXT", t.work() + "/LNK.TXT"); }
bool link_dangling(const HostileTree& t) {
  return symlink_to("../NEW.TXT", t.work() + "/DANG.TXT");
}
bool link_absolute(const HostileTree& t) {
  return symlink_to(t.root() + "/S.TXT", t.work() + "/ABS.TXT");
}
bool link_directory(const HostileTree& t) { return symlink_to("..", t.work() + "/LD"); }
bool fifo(const HostileTree& t) { return mkfifo((t.work() + "/FIFO.TXT").c_str(), 0644) == 0; }
bool device(const HostileTree& t) {
  // The null device's numbers: harmless if it were ever opened.
  return mknod((t.work() + "/DEV.TXT").c_str(), S_IFCHR | 0644, makedev(1, 3)) == 0;
}
bool socket_node(const HostileTree& t) {
  return mknod((t.work() + "/SOCK.TXT").c_str(), S_IFSOCK | 0644, 0) == 0;
}

const HostileLine hostile_lines[] = {
    {"ParentBackslash", "..\\S", "TXT", nothing},
    {"ParentSlash", "../S", "TXT", nothing},
    {"TwoUp", "..\\..\\S", "TXT", nothing},
    {"RootBackslash", "\\S", "TXT", nothing},
    {"RootSlash", "/S", "TXT", nothing},
    {"DriveRelative", "D:S", "TXT", nothing},
    {"DriveRoot", "D:\\S", "TXT", nothing},
    {"DriveParent", "C:..\\S", "TXT", nothing},
    {"DownAndUp", "X\\..\\..", "", nothing},
    {"DotDotAlone", "..", "", nothing},
    {"DotAlone", ".", "", nothing},
    {"SymlinkOut", "LNK", "TXT", link_out},
    {"SymlinkAbsolute", "ABS", "TXT", link_absolute},
    {"SymlinkDangling", "DANG", "TXT", link_dangling},
    {"SymlinkDirectory", "LD\\S", "TXT", link_directory},
    {"Fifo", "FIFO", "TXT", fifo},
    {"DeviceNode", "DEV", "TXT", device},
    {"SocketNode", "SOCK", "TXT", socket_node},
};

class HostileLineTest : public ::testing::TestWithParam<HostileLine> {};

TEST_P(HostileLineTest, ChangesNoSentinelBlocksNothingAndFails) {
  HostileTree tree;
  if (!GetParam().prepare(tree)) GTEST_SKIP() << "cannot make the target: " << std::strerror(errno);
  tree.dir().write("work/LIST", listing_line(GetParam().entry, GetParam().ext));
  const Tree before = record_tree(tree.root());
  const std::string outside = std::filesystem::path(tree.root()).parent_path() / "S.TXT";
  const bool outside_existed = std::filesystem::exists(outside);

  PtyProgram program(tree.options("LIST"));
  const auto status = program.wait_exit();
  ASSERT_TRUE(status.has_value()) << "the run blocked\n" << program.dump();
  EXPECT_EQ(*status, 1) << program.dump();
  EXPECT_TRUE(showed_failure_screens(program)) << program.dump();
  EXPECT_EQ(tree_changes(before, record_tree(tree.root())), "");
  EXPECT_EQ(std::filesystem::exists(outside), outside_existed) << outside;
  EXPECT_EQ(terminal_left_as_found(program), "");
}

INSTANTIATE_TEST_SUITE_P(Lines, HostileLineTest, ::testing::ValuesIn(hostile_lines),
                         [](const auto& info) { return std::string(info.param.name); });

// A large or strange listing ends with a clear result: completed (0) or the failure
// screens (1), never a signal or a sanitizer's report, and within the wait.
void expect_clear_end(PtyProgram& program, const HostileTree& tree, const Tree& before,
                      std::chrono::milliseconds wait) {
  const auto status = program.wait_exit(wait);
  ASSERT_TRUE(status.has_value()) << "no end within the wait\n" << program.dump();
  ASSERT_TRUE(*status == 0 || *status == 1) << "status " << *status << "\n" << program.dump();
  if (*status == 1) {
    EXPECT_TRUE(showed_failure_screens(program)) << program.dump();
  }
  EXPECT_EQ(terminal_left_as_found(program), "");
  // Only new empty files inside the working directory.
  Tree after = record_tree(tree.root());
  for (auto it = after.begin(); it != after.end();) {
    const bool made = !before.count(it->first) && it->first.starts_with("work/") &&
                      it->first.find('/', 5) == std::string::npos &&
                      S_ISREG(it->second.mode) && it->second.size == 0;
    it = made ? after.erase(it) : std::next(it);
  }
  EXPECT_EQ(tree_changes(before, after), "");
}

TEST(HostileListingTest, FiftyMegabytesOfRandomBytes) {
  HostileTree tree;
  std::mt19937_64 random(20240917);
  std::string bytes(50u << 20, '\0');
  for (std::size_t i = 0; i < bytes.size(); i += 8) {
    const std::uint64_t r = random();
    std::memcpy(bytes.data() + i, &r, 8);
  }
  tree.dir().write("work/RANDOM.LST", bytes);
  const Tree before = record_tree(tree.root());
  PtyProgram program(tree.options("RANDOM.LST"));
  expect_clear_end(program, tree, before, std::chrono::seconds(120));
}

TEST(HostileListingTest, FiftyMegabytesOfShortRandomLines) {
  // Random bytes cut into short lines, so the reader gets far into the file and every
  // name is tried: most fail, some may be made.
  HostileTree tree;
  std::mt19937_64 random(7);
  std::string bytes;
  bytes.reserve(50u << 20);
  while (bytes.size() < (50u << 20)) {
    for (int i = 0; i < 14; ++i) bytes += static_cast<char>(random() & 0xFF);
    bytes += "\r\n";
  }
  tree.dir().write("work/LINES.LST", bytes);
  const Tree before = record_tree(tree.root());
  PtyProgram program(tree.options("LINES.LST"));
  expect_clear_end(program, tree, before, std::chrono::seconds(120));
}

TEST(HostileListingTest, OneLineOfFortyThousandCharacters) {
  HostileTree tree;
  tree.dir().write("work/LONG.LST", std::string(40000, 'A') + "\r\n" + listing_line("AFTER", "TXT"));
  const Tree before = record_tree(tree.root());
  PtyProgram program(tree.options("LONG.LST"));
  ASSERT_EQ(program.wait_exit(), 1) << program.dump();
  EXPECT_TRUE(showed_failure_screens(program)) << program.dump();
  EXPECT_EQ(tree_changes(before, record_tree(tree.root())), "");
  EXPECT_EQ(terminal_left_as_found(program), "");
}

TEST(HostileListingTest, AListingThatIsADirectory) {
  HostileTree tree;
  tree.dir().mkdir("work/LISTDIR");
  const Tree before = record_tree(tree.root());
  PtyProgram program(tree.options("LISTDIR"));
  ASSERT_EQ(program.wait_exit(), 1) << program.dump();
  EXPECT_TRUE(showed_failure_screens(program)) << program.dump();
  EXPECT_NE(program.output().find(last_line_text("LISTDIR")), std::string::npos);
  EXPECT_EQ(tree_changes(before, record_tree(tree.root())), "");
  EXPECT_EQ(terminal_left_as_found(program), "");
}

TEST(HostileListingTest, AnEntryLeasedByAnotherProcessFailsAtOnce) {
  // A read lease makes an open for writing wait until the holder lets go (up to the
  // system's lease-break time) unless the open must not block.
  HostileTree tree;
  const std::string leased = tree.dir().write("work/LEASED.TXT", "held by a reader\n");
  tree.dir().write("work/LIST", listing_line("LEASED", "TXT"));
  // The break of the lease is announced with SIGIO, which would end this test.
  struct sigaction ignore {}, previous {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGIO, &ignore, &previous);
  const int fd = open(leased.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  if (fcntl(fd, F_SETLEASE, F_RDLCK) != 0) {
    close(fd);
    sigaction(SIGIO, &previous, nullptr);
    GTEST_SKIP() << "no lease: " << std::strerror(errno);
  }
  const Tree before = record_tree(tree.root());
  PtyProgram program(tree.options("LIST"));
  const auto status = program.wait_exit(std::chrono::seconds(10));
  close(fd);
  sigaction(SIGIO, &previous, nullptr);
  ASSERT_TRUE(status.has_value()) << "the run waited for the lease\n" << program.dump();
  EXPECT_EQ(*status, 1) << program.dump();
  EXPECT_TRUE(showed_failure_screens(program)) << program.dump();
  EXPECT_EQ(tree_changes(before, record_tree(tree.root())), "");
}

TEST(HostileListingTest, AListingThatIsAFifoWithoutAWriterIsWaitedForUntilAKey) {
  // As every reader of a pipe does, the run waits for the writer to come; a key gives
  // the wait up, as it gives up a writer that says nothing.
  HostileTree tree;
  mkfifo((tree.work() + "/PIPE.LST").c_str(), 0644);
  const Tree before = record_tree(tree.root());
  PtyProgram program(tree.options("PIPE.LST"));
  ASSERT_TRUE(program.wait_for_text(9, "Proccessing PIPE.LST")) << program.dump();
  EXPECT_EQ(program.wait_exit(std::chrono::milliseconds(1500)), std::nullopt) << "no wait\n" << program.dump();
  program.send("x");
  ASSERT_EQ(program.wait_exit(), 3) << program.dump();
  EXPECT_NE(program.output().find("You have aborted this session!"), std::string::npos) << program.dump();
  EXPECT_EQ(terminal_left_as_found(program), "");
  EXPECT_EQ(tree_changes(before, record_tree(tree.root())), "");
}

}  // namespace
}  // namespace zb::test
