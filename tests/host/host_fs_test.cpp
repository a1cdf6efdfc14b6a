// The host's file system behind the channels: what each entry costs in a big directory,
// names that come and go while the run works, a working directory swapped in as the run
// starts, and the dates the entries keep.
#include "host/files/host_fs.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "console/files.h"
#include "session/entry_name.h"
#include "session/session.h"
#include "support/channel_rig.h"
#include "support/failure_of.h"
#include "support/faulty_sys_calls.h"
#include "support/temp_dir.h"
#include "support/drive_roots.h"

namespace zb::test {
namespace {

class HostFsTest : public ::testing::Test, protected ChannelRig {
 protected:
  // 3,000 files named `prefix` and a number, holding `bytes`, and a first entry that
  // reads their directory.
  void big_directory_read(const std::string& prefix, const std::string& bytes) {
    for (int i = 0; i < 3000; ++i) dir.write(prefix + std::to_string(i), bytes);
    files->open_output("FIRST", Channel(3));
    files->close_file(Channel(3));
  }
};

// Reading the directory once and then answering from memory keeps every entry at the
// cost of its own create, however full the directory is.
TEST_F(HostFsTest, EachEntryCostsTheSameCallsInABigDirectory) {
  big_directory_read("old", "");
  for (int i = 0; i < 50; ++i) {
    const std::uint64_t before = sys.calls();
    files->open_output("NEW" + std::to_string(i), Channel(3));
    files->close_file(Channel(3));
    EXPECT_EQ(sys.calls() - before, 3u) << "a new entry: the directory's news, create, close";
  }
  const std::uint64_t before = sys.calls();
  files->open_output("OLD2999", Channel(3));  // found as old2999, empty
  files->close_file(Channel(3));
  EXPECT_EQ(sys.calls() - before, 6u)
      << "OLD2999 itself looked for, a look at its type, open, status, the cut that gives it the moment, close";
  EXPECT_TRUE(dir.exists("old2999"));
  EXPECT_FALSE(dir.exists("OLD2999"));
}

// Names in capitals, the kind this program makes, are not kept one by one, so a big
// directory of them costs no memory; each entry still costs only its own calls.
TEST_F(HostFsTest, CapitalNamesCostTheirOwnCallsOnly) {
  big_directory_read("OLD", "data");
  struct Case {
    std::string name;
    std::uint64_t calls;
    const char* why;
  } cases[] = {
      {"OLD17", 4, "an existing file with data: open, status, cut, close"},
      {"OLD17", 4, "now empty: open, status, the cut that gives it the moment, close"},
      {"NEW1", 3, "a new entry: the news, create and close"},
      {"NEW1", 7, "the same name again: the news, create refused, a look at its type, open, status, cut, close"},
  };
  for (const auto& c : cases) {
    const std::uint64_t before = sys.calls();
    files->open_output(c.name, Channel(3));
    files->close_file(Channel(3));
    EXPECT_EQ(sys.calls() - before, c.calls) << c.why;
  }
  EXPECT_EQ(dir.size("OLD17"), 0);
  EXPECT_EQ(dir.read("OLD18"), "data");
}

// A name that comes into the directory after it was read, from another program and in
// lower case, is matched when its line comes: cut, not joined by a capital twin.
struct LateNames : ::testing::Test {
  LateNames() : drives(std::vector<DriveRoot>{}, held_directory(dir.path())), host(drives, sys), files(drives, host) {}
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

// The listing's lookup reads the directory before any watch begins: a name that comes
// between it and the first entry is still matched, and a run that makes no entry sets
// no watch at all.
TEST_F(LateNames, ANameThatCameAfterTheListingWasFoundIsCut) {
  dir.write("list.lst", "");
  files.open_input("LIST.LST", Channel(1));
  files.close_file(Channel(1));
  EXPECT_EQ(sys.calls(SysCalls::Call::inotify_init), 0u);
  dir.write("late.txt", "late");
  EXPECT_EQ(entry("LATE.TXT"), failure::none);
  EXPECT_EQ(dir.listing(), "late.txt list.lst");
  EXPECT_EQ(dir.size("late.txt"), 0);
}

// The watches end with the listing's data, long before the run does (their teardown is
// then over by the exit); an entry asked for after that still finds a late name.
TEST_F(LateNames, TheWatchesEndWithTheListingAndALaterEntryStillFindsALateName) {
  dir.write("list.lst", "FIRST\r\n");
  files.open_input("LIST.LST", Channel(1));
  std::string line;
  files.read_text_line(Channel(1), line);
  EXPECT_EQ(entry("FIRST"), failure::none);
  EXPECT_EQ(sys.calls(SysCalls::Call::inotify_rm_watch), 0u);
  EXPECT_TRUE(files.at_end(Channel(1)));
  EXPECT_EQ(sys.calls(SysCalls::Call::inotify_rm_watch), 1u) << "the working directory's watch";
  dir.write("late.txt", "late");
  EXPECT_EQ(entry("LATE.TXT"), failure::none);
  EXPECT_EQ(dir.listing(), "FIRST late.txt list.lst");
  EXPECT_EQ(dir.size("late.txt"), 0);
  files.close_file(Channel(1));
}

// An entry cuts the file whose name is exactly its own when there is one, and a name in
// other case only when there is none: for names there at the start, names the watch
// told of and names the run made, whichever came first. Each case is a run of steps:
// "=NAME DATA" another program writes a file, "-NAME" it removes one, "/DIR" it makes a
// directory, ">OLD NEW" it renames one, and anything else is an entry. A directory on
// the way is matched as the last name is: one whose spelling went away is looked up
// again.
TEST_F(LateNames, TheExactNameWinsWhateverTheTiming) {
  const struct {
    const char* why;
    std::vector<std::string> steps;
    const char* left;  // every file, with its size
  } cases[] = {
      {"a lower-case twin that came late, its news read for a later new entry",
       {"=README 31 bytes that are the README's!", "FIRST", "=readme twin", "NEW", "README"},
       "FIRST:0 NEW:0 README:0 readme:4"},
      {"a name the run made, then a twin another program made, then the entry again",
       {"FIRST", "LATE.TXT", "=late.txt 23 bytes that are kept!", "LATE.TXT"},
       "FIRST:0 LATE.TXT:0 late.txt:23"},
      {"both there at the start", {"=news.txt lower", "=NEWS.TXT capital", "NEWS.TXT"},
       "NEWS.TXT:0 news.txt:5"},
      {"the exact one removed: the twin is the match", {"=news.txt lower", "=NEWS.TXT capital", "FIRST",
       "-NEWS.TXT", "NEWS.TXT"}, "FIRST:0 news.txt:0"},
      {"only a twin, as ever", {"FIRST", "=notes.txt kept?", "NOTES.TXT"}, "FIRST:0 notes.txt:0"},
      {"a directory's lower-case twin that came late",
       {"/SUB", "=SUB/X.TXT upper", "SUB\\FIRST", "/sub", "=sub/X.TXT lower", "SUB\\NEW", "SUB\\X.TXT"},
       "SUB/FIRST:0 SUB/NEW:0 SUB/X.TXT:0 sub/X.TXT:5"},
      {"a directory renamed away, another spelling made",
       {"/Sub", "FIRST", ">Sub Old", "/sub", "=sub/X.TXT lower", "SUB\\X.TXT"}, "FIRST:0 sub/X.TXT:0"},
      {"both spellings at the start, the one matched renamed away",
       {"/Sub", "/sub", "=sub/X.TXT lower", "FIRST", ">Sub Old", "SUB\\X.TXT"}, "FIRST:0 sub/X.TXT:0"},
      {"an entry in the directory before it was renamed away",
       {"/Sub", "SUB\\A.TXT", ">Sub Old", "/sub", "=sub/X.TXT lower", "SUB\\X.TXT"},
       "Old/A.TXT:0 sub/X.TXT:0"},
  };
  for (const auto& c : cases) {
    TempDir here;
    DriveMap map(std::vector<DriveRoot>{}, held_directory(here.path()));
    HostFs fs(map, sys);
    Files channels(map, fs);
    for (const std::string& step : c.steps) {
      const std::string rest = step.substr(1);
      if (step[0] == '=') {
        here.write(rest.substr(0, rest.find(' ')), rest.substr(rest.find(' ') + 1));
      } else if (step[0] == '-') {
        ASSERT_EQ(::unlink(here.at(rest).c_str()), 0) << c.why;
      } else if (step[0] == '/') {
        here.mkdir(rest);
      } else if (step[0] == '>') {
        const std::string to = rest.substr(rest.find(' ') + 1);
        ASSERT_EQ(::rename(here.at(rest.substr(0, rest.find(' '))).c_str(), here.at(to).c_str()), 0) << c.why;
      } else {
        EXPECT_EQ(failure_of([&] {
                    channels.open_output(step, Channel(3));
                    channels.close_file(Channel(3));
                  }),
                  failure::none)
            << c.why << ": " << step;
      }
    }
    std::string left;
    for (const std::string& name : here.names()) {
      struct stat st {};
      ASSERT_EQ(::lstat(here.at(name).c_str(), &st), 0);
      for (const std::string& sub : S_ISDIR(st.st_mode) ? here.names(name) : std::vector<std::string>{""}) {
        const std::string path = sub.empty() ? name : name + "/" + sub;
        left += (left.empty() ? "" : " ") + path + ":" + std::to_string(here.size(path));
      }
    }
    EXPECT_EQ(left, c.left) << c.why;
  }
}

// The run's own names come as news too, and are known for its own by the names it made
// in order: another program's names that come between them, before or after one of
// the run's, of the same length or in another directory, are still news.
TEST_F(LateNames, AnotherProgramsNamesBetweenTheRunsOwnAreStillNews) {
  dir.mkdir("SUB");
  EXPECT_EQ(entry("FIRST"), failure::none);
  EXPECT_EQ(entry("SUB\\FIRST"), failure::none);
  EXPECT_EQ(entry("AAAA1.TXT"), failure::none);
  dir.write("aaaa2.txt", "same length, after the run's own");
  EXPECT_EQ(entry("SUB\\AAAA3.TXT"), failure::none);
  dir.write("SUB/aaaa4.txt", "after a name the run made beside it");
  dir.write("bbbb5.txt", "in the other directory");
  EXPECT_EQ(entry("AAAA6.TXT"), failure::none);
  EXPECT_EQ(entry("AAAA7.TXT"), failure::none);
  dir.write("aaaa8.txt", "between two of the run's own");
  EXPECT_EQ(entry("AAAA9.TXT"), failure::none);
  for (const char* late : {"AAAA2.TXT", "SUB\\AAAA4.TXT", "BBBB5.TXT", "AAAA8.TXT"}) {
    EXPECT_EQ(entry(late), failure::none) << late;
  }
  EXPECT_EQ(dir.listing(), "AAAA1.TXT AAAA6.TXT AAAA7.TXT AAAA9.TXT FIRST SUB aaaa2.txt aaaa8.txt bbbb5.txt");
  EXPECT_EQ(dir.listing("SUB"), "AAAA3.TXT FIRST aaaa4.txt");
  for (const char* cut : {"aaaa2.txt", "SUB/aaaa4.txt", "bbbb5.txt", "aaaa8.txt"}) EXPECT_EQ(dir.size(cut), 0) << cut;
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

// The seam with one hook: just before the `at`-th call of the run (counting from 0),
// whatever its kind, `swap` runs; every call then goes to the kernel.
class SwapAt final : public SysCalls {
 public:
  SwapAt(std::uint64_t at, std::function<void()> swap) : SysCalls(Hooked{}), at_(at), swap_(std::move(swap)) {}
  std::uint64_t calls() const { return calls_; }

 protected:
  bool fails(Call) override {
    if (calls_++ == at_) swap_();
    return false;
  }

 private:
  std::uint64_t at_;
  std::function<void()> swap_;
  std::uint64_t calls_ = 0;
};

// The working directory renamed away and a link to another directory put in its place
// while the run starts, at every one of its system calls in turn: the listing is read,
// and its entries made, in the directory the run was started in, never through the
// link. Both listings name PRECIOUS.TXT; only the other one names VICTIM.TXT.
// Another program's name, of the length of the run's own, made between any two calls of
// a run of entries (between a read of the news and the create after it, too, where it
// comes before the run's own name in the queue) is news: its entry cuts it.
TEST(LateNamesRace, AnotherProgramsNameIsNewsWhereverItComesAmongTheRunsCalls) {
  const char* const entries[] = {"FIRST", "AAAA1.TXT", "AAAA2.TXT", "AAAA3.TXT", "AAAA4.TXT"};
  for (std::uint64_t swap_at = 0;; ++swap_at) {
    TempDir dir;
    SwapAt sys(swap_at, [&] { dir.write("aaaa9.txt", "late"); });
    DriveMap drives(std::vector<DriveRoot>{}, held_directory(dir.path(), sys));
    HostFs host(drives, sys);
    Files files(drives, host);
    const auto entry = [&](const char* name) {
      return failure_of([&] {
        files.open_output(name, Channel(3));
        files.close_file(Channel(3));
      });
    };
    for (const char* name : entries) ASSERT_EQ(entry(name), failure::none) << name << ", swapped at " << swap_at;
    if (sys.calls() <= swap_at) break;  // no call left for it to come between
    ASSERT_EQ(entry("AAAA9.TXT"), failure::none) << "swapped at " << swap_at;
    EXPECT_EQ(dir.listing(), "AAAA1.TXT AAAA2.TXT AAAA3.TXT AAAA4.TXT FIRST aaaa9.txt") << "swapped at " << swap_at;
    EXPECT_EQ(dir.size("aaaa9.txt"), 0) << "swapped at " << swap_at;
  }
}

TEST(WorkingDirectoryTest, ADirectorySwappedInWhileTheRunStartsIsNeverReached) {
  const int started_in = ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(started_in, 0);
  struct Outcome {
    std::uint64_t calls = 0;
    std::string problems;
  };
  auto run = [&](bool as_written, std::uint64_t swap_at) {
    TempDir dir;
    dir.mkdir("race/work");
    dir.mkdir("race/victim");
    dir.write("race/work/list.lst", "PRECIOUS TXT\r\n");
    dir.write("race/victim/list.lst", "PRECIOUS TXT\r\nVICTIM   TXT\r\n");
    dir.write("race/victim/PRECIOUS.TXT", "data\n");
    const std::string work = dir.at("race/work");
    bool swapped = false;
    SwapAt sys(swap_at, [&] {
      swapped = ::rename(work.c_str(), (work + ".old").c_str()) == 0 &&
                ::symlink(dir.at("race/victim").c_str(), work.c_str()) == 0;
    });
    Outcome outcome;
    if (::chdir(work.c_str()) != 0) return Outcome{0, "cannot enter the working directory"};
    std::string error;
    auto held = hold_working_directory(sys, error);
    if (!held) {
      outcome.problems = "not held: " + error;
    } else {
      DriveMap drives(drive_roots("D=" + dir.at("race")), std::move(*held), sys);
      HostFs host(drives, sys);
      Files files(drives, host);
      const Failure failure = failure_of([&] {
        files.open_input("LIST.LST", Channel(1), as_written ? WrittenName{"list.lst"} : WrittenName{});
        std::string line;
        EntryName name;
        while (!files.at_end(Channel(1))) {
          files.read_text_line(Channel(1), line);
          make_entry_name(line, name);
          files.open_output(name, Channel(3));
          files.close_file(Channel(3));
        }
        files.close_file(Channel(1));
      });
      if (failure != failure::none) outcome.problems += "failed: " + std::string(failure.message) + "; ";
    }
    outcome.calls = sys.calls();
    ::fchdir(started_in);
    const std::string real = swapped ? "race/work.old" : "race/work";
    if (dir.read("race/victim/PRECIOUS.TXT") != "data\n") outcome.problems += "victim/PRECIOUS.TXT cut; ";
    if (dir.exists("race/victim/VICTIM.TXT") || dir.exists(real + "/VICTIM.TXT")) {
      outcome.problems += "the other directory's listing was read; ";
    }
    if (dir.size(real + "/PRECIOUS.TXT") != 0) outcome.problems += "no entry in the real working directory; ";
    if (!swapped) outcome.problems += "not swapped; ";
    return outcome;
  };
  for (const bool as_written : {true, false}) {
    // How many calls a whole run makes, the swap after the last of them.
    const std::uint64_t calls = run(as_written, ~std::uint64_t{0}).calls;
    ASSERT_GT(calls, 5u);
    for (std::uint64_t at = 0; at < calls; ++at) {
      EXPECT_EQ(run(as_written, at).problems, "")
          << (as_written ? "the listing as written" : "the listing by its DOS name") << ", swapped before call "
          << at << " of " << calls;
    }
  }
  ::close(started_in);
}

// A file that another program replaces by a FIFO with a reader, or by a device node,
// between the directory's read and the open, at every system call of the entry in turn:
// whatever the way to the open (the name as the read reported it, a name in other case,
// a name that came after the read), the node is never written to nor kept open. Either
// the regular file was reached before the swap and is cut, or the entry fails with
// "Device unavailable". A FIFO anyone can make; a device node needs root.
TEST(NodeSwapTest, ANodeSwappedInForTheFileIsClosedAtOnce) {
  struct Way {
    const char* why;
    const char* on_disk;  // the regular file's name
    bool before_read;     // there when the directory is read, or made after it
  } ways[] = {
      {"reported by the read as a regular file", "TAPE.DAT", true},
      {"found in other case", "tape.dat", true},
      {"made after the read", "TAPE.DAT", false},
  };
  const bool root = ::geteuid() == 0;
  for (const bool device : {false, true}) {
    if (device && !root) continue;
    for (const Way& way : ways) {
      auto run = [&](std::uint64_t swap_at, std::uint64_t* entry_from) {
        TempDir dir;
        if (way.before_read) dir.write(way.on_disk, "data");
        const std::string path = dir.at(way.on_disk);
        const std::string kept = dir.at("kept");
        int reader = -1;
        SwapAt sys(swap_at, [&] {
          if (::unlink(path.c_str()) != 0) return;
          if (device) {
            ::mknod(path.c_str(), S_IFCHR | 0666, ::makedev(1, 3));
          } else {
            ::mkfifo(path.c_str(), 0666);
            reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
          }
        });
        DriveMap drives(std::vector<DriveRoot>{}, held_directory(dir.path(), sys));
        HostFs host(drives, sys);
        Files files(drives, host);
        std::string problems;
        const auto entry = [&](const std::string& name) {
          return failure_of([&] {
            files.open_output(name, Channel(3));
            files.close_file(Channel(3));
          });
        };
        if (entry("FIRST") != failure::none) problems += "FIRST failed; ";
        if (!way.before_read) dir.write(way.on_disk, "data");
        ::link(path.c_str(), kept.c_str());
        if (entry_from) *entry_from = sys.calls();
        const Failure failure = entry("TAPE.DAT");
        struct stat st {};
        ::lstat(path.c_str(), &st);
        const bool swapped = !S_ISREG(st.st_mode);
        if (failure == failure::none && dir.size("kept") != 0) problems += "succeeded, the file not cut; ";
        if (failure != failure::none && failure != failure::device_unavailable) {
          problems += "failed: " + std::string(failure.message) + "; ";
        }
        if (failure == failure::device_unavailable && !swapped) problems += "refused with no node there; ";
        if (reader >= 0) {
          // No writer is left: the reader sees the end, and nothing was written.
          char byte = 0;
          if (::read(reader, &byte, 1) != 0) problems += "the FIFO is still open for writing, or was written to; ";
          ::close(reader);
        }
        return std::pair{sys.calls(), problems};
      };
      std::uint64_t from = 0;
      const std::uint64_t calls = run(~std::uint64_t{0}, &from).first;
      ASSERT_GT(calls, from);
      for (std::uint64_t at = from; at <= calls; ++at) {
        EXPECT_EQ(run(at, nullptr).second, "")
            << (device ? "a device node" : "a FIFO with a reader") << ", " << way.why << ", swapped before call "
            << at - from << " of the entry's " << calls - from;
      }
    }
  }
}

// A placeholder keeps the date its DIR line gives: set on the open file after any cut,
// for a new file, a file cut to length zero and one that was empty already.
TEST(StampsTest, TheTimeIsSetAfterTheCutOnTheOpenFile) {
  TempDir dir;
  dir.write("OLD", "data");
  dir.write("EMPTY", "");
  FaultySysCalls sys;
  DriveMap drives(std::vector<DriveRoot>{}, held_directory(dir.path()));
  HostFs host(drives, sys);
  Files files(drives, host);
  const LocalTime when{1994, 3, 12, 9, 47, 30};
  for (const char* name : {"NEW", "OLD", "EMPTY"}) {
    files.open_output(name, Channel(3));
    EXPECT_TRUE(files.close_file(Channel(3), &when)) << name;
    struct stat st {};
    ASSERT_EQ(::stat(dir.at(name).c_str(), &st), 0);
    std::tm tm{};
    ::localtime_r(&st.st_mtime, &tm);
    EXPECT_EQ(tm.tm_year + 1900, 1994) << name;
    EXPECT_EQ(tm.tm_mon + 1, 3) << name;
    EXPECT_EQ(tm.tm_mday, 12) << name;
    EXPECT_EQ(tm.tm_hour, 9) << name;
    EXPECT_EQ(tm.tm_min, 47) << name;
    EXPECT_EQ(tm.tm_sec, 30) << name;
    EXPECT_EQ(st.st_atime, st.st_mtime) << name;
    EXPECT_EQ(st.st_size, 0) << name;
  }
  // Without a stamp the file keeps the moment it is made.
  files.open_output("PLAIN", Channel(3));
  EXPECT_TRUE(files.close_file(Channel(3)));
  struct stat st {};
  ASSERT_EQ(::stat(dir.at("PLAIN").c_str(), &st), 0);
  EXPECT_GT(st.st_mtime, std::time(nullptr) - 60);
}

// Setting a time needs the file's owner: another user's file that may be written is cut
// and keeps its time, and the run goes on.
TEST(StampsTest, AnotherUsersWritableFileIsCutAndKeepsItsTime) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a file of another user's that this user may write";
  TempDir dir;
  dir.write("SHARED", "data");
  ::chmod(dir.at("SHARED").c_str(), 0666);  // root's, and anyone's to write
  const timespec old_times[2] = {{100000000, 0}, {100000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, dir.at("SHARED").c_str(), old_times, 0), 0);
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(out[0]);
    std::string result;
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
      result = "skip";
    } else {
      DriveMap drives(std::vector<DriveRoot>{}, held_directory(dir.path()));
      HostFs host(drives);
      Files files(drives, host);
      const LocalTime when{1994, 3, 12, 9, 47, 0};
      try {
        files.open_output("SHARED", Channel(3));
        result = files.close_file(Channel(3), &when) ? "stamped" : "kept";
      } catch (const RaisedFailure& raised) {
        result = std::string(raised.failure.message);
      }
    }
    (void)!::write(out[1], result.data(), result.size());
    ::_exit(0);
  }
  ::close(out[1]);
  char buffer[64];
  const ssize_t n = ::read(out[0], buffer, sizeof buffer);
  ::close(out[0]);
  ::waitpid(pid, nullptr, 0);
  const std::string result(buffer, static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
  if (result == "skip") GTEST_SKIP() << "cannot become nobody";
  EXPECT_EQ(result, "kept");
  struct stat st {};
  ASSERT_EQ(::stat(dir.at("SHARED").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 0) << "cut all the same";
  EXPECT_NE(st.st_mtime, 100000000) << "the cut set the moment it was made";
}

}  // namespace
}  // namespace zb::test
