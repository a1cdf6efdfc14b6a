// Real and injected faults at every step that touches a file: opening the listing,
// reading it, creating an entry, closing it. Each run must end on the failure screens
// with exit status 1, keep the files made before the fault (each empty), leave the
// listing whole, change nothing else, and give the terminal back. Every case first
// shows that its fault really happens on this machine, and is skipped where it cannot.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/fault_kit.h"
#include "support/listings.h"
#include "support/pty_harness.h"
#include "support/temp_dir.h"

namespace zb::test {
namespace {

const std::vector<std::string> entries = {"AAA.TXT", "BBB.TXT", "CCC.TXT", "DDD.TXT"};

std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A run on the four-entry listing in `work`, whose fault lets `made` entries through
// and stops at the entry (or listing) named `stopped_at`.
class FaultRun {
 public:
  FaultRun() : work_(dir_.mkdir("work")) {
    // Sentinels beside and above the working directory.
    dir_.write("SENTINEL.TXT", "outside the working directory\n");
    dir_.write("work/OLD.DAT", "data that no entry names\n");
  }
  const std::string& work() const { return work_; }
  const TempDir& dir() const { return dir_; }

  void write_listing(const std::string& text = listing_of(entries)) {
    listing_ = text;
    dir_.write("work/LIST", text);
  }
  void record() { before_ = record_tree(dir_.path()); }

  PtyOptions options() const { return listing_run(work_, "LIST"); }

  /// The checks every faulted run must pass.
  void expect_failed(PtyProgram& program, std::size_t made, const std::string& stopped_at) {
    expect_failed(program, std::vector<std::string>(entries.begin(), entries.begin() + made),
                  stopped_at);
  }
  void expect_failed(PtyProgram& program, const std::vector<std::string>& made,
                     const std::string& stopped_at) {
    const auto status = program.wait_exit();
    ASSERT_TRUE(status.has_value()) << "the run did not end\n" << program.dump();
    EXPECT_EQ(*status, 1) << program.dump();
    EXPECT_TRUE(showed_failure_screens(program)) << program.dump();
    EXPECT_NE(program.output().find(last_line_text(stopped_at)), std::string::npos)
        << "no explanation naming " << stopped_at << "\n" << program.dump();
    EXPECT_EQ(terminal_left_as_found(program), "");

    Tree after = record_tree(dir_.path());
    for (const std::string& name : made) {
      auto it = after.find("work/" + name);
      ASSERT_NE(it, after.end()) << name << " made before the fault is gone";
      EXPECT_TRUE(S_ISREG(it->second.mode) && it->second.size == 0) << name;
      after.erase(it);
    }
    // The entry being worked on when the fault struck is as it was, or empty (made, or
    // cut before its close failed); nothing else may differ.
    Tree before = before_;
    if (auto it = after.find("work/" + stopped_at);
        it != after.end() && S_ISREG(it->second.mode) && it->second.size == 0) {
      before.erase(it->first);
      after.erase(it);
    }
    EXPECT_EQ(tree_changes(before, after), "");
    EXPECT_EQ(file_text(work_ + "/LIST"), listing_) << "the listing changed";
  }

 private:
  TempDir dir_;
  std::string work_;
  std::string listing_;
  Tree before_;
};

// Whether strace can inject an errno here (ptrace may be forbidden).
bool strace_injects(const std::string& strace) {
  if (strace.empty()) return false;
  std::string cmd = strace + " -qq -o /dev/null -e inject=getpid:error=EIO /bin/true 2>/dev/null";
  return std::system(cmd.c_str()) == 0;
}

// strace, failing one system call on one path; `log` then shows whether it struck.
std::vector<std::string> strace_fault(const std::string& strace, const std::string& log,
                                      const std::string& inject, const std::string& path) {
  return {strace, "-f", "-qq", "-o", log, "-e", "trace=" + inject.substr(0, inject.find(':')),
          "-e", "inject=" + inject, "-P", path};
}

bool injected(const std::string& log) {
  std::ifstream in(log);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return text.find("(INJECTED)") != std::string::npos;
}

// The first open-file limit at which the run gets to `stage` and fails there: the
// program's own descriptors come first, so the limit is found, not assumed.
std::optional<int> open_file_limit_failing_at(FaultRun& run, const std::string& prlimit,
                                              const std::string& stopped_at) {
  for (int limit = 4; limit <= 32; ++limit) {
    PtyOptions options = run.options();
    wrap(options, {prlimit, "--nofile=" + std::to_string(limit) + ":" + std::to_string(limit)});
    PtyProgram program(options);
    const auto status = program.wait_exit();
    for (std::size_t i = 0; i < entries.size(); ++i) unlink((run.work() + "/" + entries[i]).c_str());
    if (!status) return std::nullopt;
    if (*status == 0) return std::nullopt;  // got through: no limit in between stops it there
    if (*status == 1 && program.output().find(last_line_text(stopped_at)) != std::string::npos) {
      return limit;
    }
  }
  return std::nullopt;
}

TEST(FaultsE2eTest, OpeningTheListingWithNoDescriptorLeft) {
  const std::string prlimit = find_tool("prlimit");
  if (prlimit.empty()) GTEST_SKIP() << "prlimit is not installed";
  FaultRun run;
  run.write_listing();
  const auto limit = open_file_limit_failing_at(run, prlimit, "LIST");
  if (!limit) GTEST_SKIP() << "no open-file limit stops the run at the listing";
  run.record();
  PtyOptions options = run.options();
  wrap(options, {prlimit, "--nofile=" + std::to_string(*limit) + ":" + std::to_string(*limit)});
  PtyProgram program(options);
  run.expect_failed(program, 0, "LIST");
}

TEST(FaultsE2eTest, OpeningAListingTheUserMayNotRead) {
  FaultRun run;
  run.write_listing();
  const std::string listing = run.work() + "/LIST";
  struct stat readable {};
  ASSERT_EQ(stat(listing.c_str(), &readable), 0);
  // Recorded while the test may still read it, so that its bytes are compared too.
  run.record();
  chmod(listing.c_str(), 0);
  // The denial must come from the permission bits, for the user the program runs as.
  const DeniedUser user("cat " + shell_quoted(listing) + " >/dev/null");
  if (!user.ok()) GTEST_SKIP() << user.why();
  PtyOptions options = run.options();
  user.run_as(options);
  PtyProgram program(options);
  ASSERT_TRUE(program.wait_exit().has_value()) << "the run did not end\n" << program.dump();
  // The program left the mode alone (as the listing's owner it could change it); the
  // mode it was recorded with is put back for the comparison.
  struct stat after {};
  ASSERT_EQ(stat(listing.c_str(), &after), 0);
  EXPECT_EQ(after.st_mode & 07777, 0u) << "the listing's mode changed";
  chmod(listing.c_str(), readable.st_mode & 07777);
  run.expect_failed(program, 0, "LIST");
}

TEST(FaultsE2eTest, ReadingTheListingFailsWithAnInputOutputError) {
  const std::string strace = find_tool("strace");
  if (!strace_injects(strace)) GTEST_SKIP() << "strace cannot inject faults here";
  FaultRun run;
  // 32-byte lines: the first 512-byte block holds 16 whole lines, the second read fails.
  std::string text;
  for (int i = 0; i < 24; ++i) {
    char line[64];
    std::snprintf(line, sizeof line, "F%07d TXT%-18s\r\n", i, "");
    text += line;
  }
  ASSERT_EQ(text.size(), 24u * 32u);
  run.write_listing(text);
  run.record();
  const std::string log = run.dir().path() + ".strace.log";
  PtyOptions options = run.options();
  options.env = sanitizer_env(true);
  wrap(options, strace_fault(strace, log, "read:error=EIO:when=2", run.work() + "/LIST"));
  PtyProgram program(options);
  program.wait_exit();
  const bool struck = injected(log);
  unlink(log.c_str());
  if (!struck) GTEST_SKIP() << "the injected read error did not strike";
  // Sixteen entries from the first block, nothing from the second.
  std::vector<std::string> made;
  for (int i = 0; i < 16; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%07d.TXT", i);
    made.push_back(name);
  }
  run.expect_failed(program, made, "F0000015.TXT");
}

TEST(FaultsE2eTest, ClosingTheListingAfterTheLastEntryFails) {
  const std::string strace = find_tool("strace");
  if (!strace_injects(strace)) GTEST_SKIP() << "strace cannot inject faults here";
  FaultRun run;
  run.write_listing();
  run.record();
  const std::string log = run.dir().path() + ".strace.log";
  PtyOptions options = run.options();
  options.env = sanitizer_env(true);
  wrap(options, strace_fault(strace, log, "close:error=EIO", run.work() + "/LIST"));
  PtyProgram program(options);
  program.wait_exit();
  const bool struck = injected(log);
  unlink(log.c_str());
  if (!struck) GTEST_SKIP() << "the injected close error did not strike";
  // Every entry made; the failure comes after the last one.
  run.expect_failed(program, entries.size(), "DDD.TXT");
}

TEST(FaultsE2eTest, CreatingAnEntryOnAFileSystemOutOfInodes) {
  FaultRun run;
  // Room for the listing and two entries: the root takes one inode.
  PrivateTmpfs tmpfs(run.work(), "nr_inodes=4,mode=0755");
  if (!tmpfs.ok()) GTEST_SKIP() << tmpfs.why();
  run.write_listing();
  // Proof that the third file cannot be made.
  int made = 0;
  for (; made < 10; ++made) {
    int fd = open((run.work() + "/PROBE" + std::to_string(made)).c_str(), O_CREAT | O_WRONLY, 0644);
    if (fd < 0) break;
    close(fd);
  }
  for (int i = 0; i < made; ++i) unlink((run.work() + "/PROBE" + std::to_string(i)).c_str());
  if (made != 2) GTEST_SKIP() << "tmpfs made " << made << " files, not 2";
  run.record();
  PtyProgram program(run.options());
  run.expect_failed(program, 2, "CCC.TXT");
}

TEST(FaultsE2eTest, CreatingAnEntryOnAReadOnlyMount) {
  FaultRun run;
  PrivateTmpfs tmpfs(run.work(), "mode=0755");
  if (!tmpfs.ok()) GTEST_SKIP() << tmpfs.why();
  run.write_listing();
  if (!tmpfs.remount_read_only()) GTEST_SKIP() << "cannot remount read-only";
  int fd = open((run.work() + "/PROBE").c_str(), O_CREAT | O_WRONLY, 0644);
  if (fd >= 0 || errno != EROFS) GTEST_SKIP() << "the read-only mount accepts a new file";
  run.record();
  PtyProgram program(run.options());
  run.expect_failed(program, 0, "AAA.TXT");
}

TEST(FaultsE2eTest, CuttingAnImmutableFileWithData) {
  FaultRun run;
  run.write_listing();
  const std::string held = run.dir().write("work/BBB.TXT", "data an immutable file keeps\n");
  if (!set_immutable(held, true)) GTEST_SKIP() << "the file system has no immutable flag";
  int fd = open(held.c_str(), O_WRONLY);
  if (fd >= 0 || errno != EPERM) GTEST_SKIP() << "an immutable file opens for writing";
  run.record();
  PtyProgram program(run.options());
  run.expect_failed(program, 1, "BBB.TXT");
  EXPECT_EQ(file_text(held), "data an immutable file keeps\n");
}

TEST(FaultsE2eTest, CreatingAnEntryInAnImmutableDirectory) {
  FaultRun run;
  run.write_listing();
  if (!set_immutable(run.work(), true)) GTEST_SKIP() << "the file system has no immutable flag";
  int fd = open((run.work() + "/PROBE").c_str(), O_CREAT | O_WRONLY, 0644);
  if (fd >= 0 || errno != EPERM) GTEST_SKIP() << "an immutable directory takes a new file";
  run.record();
  PtyProgram program(run.options());
  run.expect_failed(program, 0, "AAA.TXT");
}

TEST(FaultsE2eTest, CreatingAnEntryWithNoDescriptorLeft) {
  const std::string prlimit = find_tool("prlimit");
  if (prlimit.empty()) GTEST_SKIP() << "prlimit is not installed";
  FaultRun run;
  run.write_listing();
  const auto limit = open_file_limit_failing_at(run, prlimit, "AAA.TXT");
  if (!limit) GTEST_SKIP() << "no open-file limit stops the run at the first entry";
  run.record();
  PtyOptions options = run.options();
  wrap(options, {prlimit, "--nofile=" + std::to_string(*limit) + ":" + std::to_string(*limit)});
  PtyProgram program(options);
  run.expect_failed(program, 0, "AAA.TXT");
}

TEST(FaultsE2eTest, CreatingAnEntryWhereTheUserMayNotWrite) {
  FaultRun run;
  run.write_listing();
  // No write permission for anyone; the temporary directory gets it back for its removal.
  chmod(run.work().c_str(), 0555);
  const std::string probe = run.work() + "/PROBE";
  const DeniedUser user(": >" + shell_quoted(probe) + " && rm -f " + shell_quoted(probe));
  if (!user.ok()) GTEST_SKIP() << user.why();
  run.record();
  PtyOptions options = run.options();
  user.run_as(options);
  PtyProgram program(options);
  run.expect_failed(program, 0, "AAA.TXT");
}

// A file whose time the program may not set (EPERM: another user's file) keeps the moment
// it is made, the run goes on, and the end says why.
TEST(FaultsE2eTest, AFileWhoseTimeMayNotBeSetIsCountedWithItsCause) {
  const std::string strace = find_tool("strace");
  if (!strace_injects(strace)) GTEST_SKIP() << "strace cannot inject faults here";
  FaultRun run;
  run.write_listing();
  const std::string log = run.dir().path() + ".strace.log";
  PtyOptions options = run.options();
  options.env = sanitizer_env(true);
  options.env["ZEROBYTE_DATES"] = "listing:mdy";
  wrap(options, strace_fault(strace, log, "utimensat:error=EPERM", run.work() + "/CCC.TXT"));
  const std::string said = run.dir().path() + ".said";
  const int status = run_without_terminal(options, said);
  const bool struck = injected(log);
  unlink(log.c_str());
  const std::string text = file_text(said);
  unlink(said.c_str());
  if (!struck) GTEST_SKIP() << "the injected fault did not strike";
  EXPECT_EQ(status, 0) << text;
  EXPECT_EQ(text, "zerobyte: 1 entry kept the time it was made: it is another user's file, whose time only its "
                  "owner may set\n");
  for (const std::string& name : entries) EXPECT_EQ(file_text(run.work() + "/" + name), "") << name;
}

// Injected where no real fault can be made here: the close and the cut of an entry.
struct InjectedCase {
  const char* name;
  const char* inject;  // strace's inject= value, on the third entry's path
  bool existing;       // the third entry is a file with data already (only those are cut)
  bool keeps_data;     // the fault strikes before the cut
  const char* dates = nullptr;  // ZEROBYTE_DATES, when not the default
  bool empty = false;           // the third entry is a file already there and empty
};
void PrintTo(const InjectedCase& c, std::ostream* out) { *out << c.name; }

class FaultsE2eInjected : public ::testing::TestWithParam<InjectedCase> {};

TEST_P(FaultsE2eInjected, OnTheThirdEntry) {
  const std::string strace = find_tool("strace");
  if (!strace_injects(strace)) GTEST_SKIP() << "strace cannot inject faults here";
  FaultRun run;
  run.write_listing();
  if (GetParam().existing) run.dir().write("work/CCC.TXT", "data the failed cut leaves\n");
  if (GetParam().empty) run.dir().write("work/CCC.TXT", "");
  run.record();
  const std::string log = run.dir().path() + ".strace.log";
  PtyOptions options = run.options();
  options.env = sanitizer_env(true);
  if (GetParam().dates) options.env["ZEROBYTE_DATES"] = GetParam().dates;
  wrap(options, strace_fault(strace, log, GetParam().inject, run.work() + "/CCC.TXT"));
  PtyProgram program(options);
  program.wait_exit();
  const bool struck = injected(log);
  unlink(log.c_str());
  if (!struck) GTEST_SKIP() << "the injected fault did not strike";
  run.expect_failed(program, 2, "CCC.TXT");
  if (GetParam().keeps_data) {
    EXPECT_EQ(file_text(run.work() + "/CCC.TXT"), "data the failed cut leaves\n");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FaultsE2eInjected,
    ::testing::Values(InjectedCase{"CloseNoSpace", "close:error=ENOSPC", false, false},
                      InjectedCase{"CloseInputOutput", "close:error=EIO", false, false},
                      InjectedCase{"CloseExistingNoSpace", "close:error=ENOSPC", true, false},
                      InjectedCase{"CutInputOutput", "ftruncate:error=EIO", true, true},
                      // The one call that gives an empty file found the moment it is made.
                      InjectedCase{"TouchEmptyInputOutput", "utimensat:error=EIO", false, false, nullptr, true},
                      // Setting a listing's time: any error but EPERM fails the entry.
                      InjectedCase{"StampInputOutput", "utimensat:error=EIO", false, false, "listing"},
                      InjectedCase{"StampInvalid", "utimensat:error=EINVAL", false, false, "listing"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zb::test
