// Listings and names as a Linux user makes them, through the real program: the
// listing's own name as written, Linux line ends and encodings, a name piped in, a deep
// working directory, and the one line a failed run leaves when nobody watches.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/fault_kit.h"
#include "support/listings.h"
#include "support/pty_harness.h"
#include "support/temp_dir.h"

namespace zb::test {
namespace {

// A run with no terminal at all in `cwd`; its exit status, and what it wrote.
struct Quiet {
  int status;
  std::string said;
};
Quiet run_quietly(const TempDir& dir, const std::string& cwd, std::vector<std::string> args,
                  std::map<std::string, std::string> env = {}, std::string stdin_file = {}) {
  PtyOptions o = listing_run(cwd, "");
  o.args = std::move(args);
  for (auto& [k, v] : env) o.env[k] = v;
  o.stdin_file = std::move(stdin_file);
  const int status = run_without_terminal(o, dir.at("said.txt"));
  return {status, dir.read("said.txt")};
}

// The listing's own name as the user wrote it: each listing names one entry of its own,
// so the file that appears tells which listing was opened.
TEST(LinuxListingsE2eTest, TheListingsNameOpensAsWritten) {
  TempDir dir;
  const std::string work = dir.mkdir("work");
  dir.mkdir("work/My Listings");
  dir.mkdir("Downloads.d");
  dir.mkdir("work/sub");
  std::string deep_relative = "deep";
  while (dir.at(deep_relative).size() < 200) deep_relative += "/long-directory-name";
  const std::string deep = dir.mkdir(deep_relative);
  const struct {
    const char* name;
    std::string where;  // the listing's path, relative to the temporary directory
    std::vector<std::string> args;
    const char* entry;  // what the listing names
  } cases[] = {
      {"hyphen and two extensions", "work/my-files.list", {"my-files.list"}, "HYPHEN.TXT"},
      {"two full stops", "work/files.txt.bak", {"files.txt.bak"}, "BAK.TXT"},
      {"a hidden file", "work/.hidden.lst", {".hidden.lst"}, "HIDDEN.TXT"},
      {"a blank, one argument", "work/My Listings/files.lst", {"My Listings/files.lst"}, "BLANK.TXT"},
      {"a blank, two arguments", "work/My Listings/files.lst", {"My", "Listings/files.lst"}, "BLANK.TXT"},
      {"absolute, a directory with a full stop", "Downloads.d/filelist.lst",
       {dir.at("Downloads.d/filelist.lst")}, "ABS.TXT"},
      {"above, by ..", "up.lst", {"../up.lst"}, "UP.TXT"},
      {"lower case of both spellings", "work/files.lst", {"files.lst"}, "LOWER.TXT"},
      {"longer than a command tail", deep_relative + "/deep.lst", {deep + "/deep.lst"}, "DEEP.TXT"},
  };
  for (const auto& c : cases) {
    dir.write(c.where, listing_line(std::string(c.entry).substr(0, std::string(c.entry).find('.')), "TXT"));
  }
  dir.write("work/FILES.LST", listing_line("UPPER", "TXT"));
  for (const auto& c : cases) {
    const Quiet run = run_quietly(dir, work, c.args);
    EXPECT_EQ(run.status, 0) << c.name << ": " << run.said;
    EXPECT_EQ(run.said, "") << c.name;
    EXPECT_EQ(dir.size(std::string("work/") + c.entry), 0) << c.name << " did not open " << c.where;
    ::unlink(dir.at(std::string("work/") + c.entry).c_str());
  }
  // Only when no file has the name as written is it a DOS name: in capitals, matched.
  const Quiet dos = run_quietly(dir, work, {"Files.lst"});
  EXPECT_EQ(dos.status, 0) << dos.said;
  EXPECT_TRUE(dir.exists("work/UPPER.TXT"));
}

TEST(LinuxListingsE2eTest, WhatTheNameOpensAndHowItFails) {
  TempDir dir;
  const std::string work = dir.mkdir("work");
  dir.write("work/target.lst", listing_line("TARGET", "LST") + listing_line("AFTER", "TXT"));
  ASSERT_EQ(::symlink("target.lst", dir.at("work/link.lst").c_str()), 0);
  dir.mkdir("work/listdir");
  // A link to the listing opens the listing, and an entry that names the listing itself
  // is refused: it is never cut, however it was opened.
  const Quiet linked = run_quietly(dir, work, {"link.lst"});
  EXPECT_EQ(linked.status, 1);
  EXPECT_EQ(linked.said, "zerobyte: line 1: \"TARGET.LST\": File already open (it is the listing being read)\n");
  EXPECT_GT(dir.size("work/target.lst"), 0);
  EXPECT_FALSE(dir.exists("work/AFTER.TXT"));
  // A directory of the name is that failure; the DOS way is not tried after it.
  const Quiet directory = run_quietly(dir, work, {"listdir"});
  EXPECT_EQ(directory.status, 1);
  EXPECT_EQ(directory.said, "zerobyte: \"LISTDIR\": Path/File access error (is a directory)\n");
  // A device name opens the device first.
  dir.write("work/KYBD:", listing_line("NOT", "TXT"));
  const Quiet keyboard = run_quietly(dir, work, {"KYBD:"});
  EXPECT_EQ(keyboard.status, 1);
  EXPECT_EQ(keyboard.said, "zerobyte: line 1 of \"KYBD:\": Illegal function call\n");
  EXPECT_FALSE(dir.exists("work/NOT.TXT"));
}

// A named pipe is read as any listing while a writer holds it open.
TEST(LinuxListingsE2eTest, AListingFromAPipe) {
  TempDir dir;
  const std::string work = dir.mkdir("work");
  ASSERT_EQ(::mkfifo(dir.at("work/fifo").c_str(), 0600), 0);
  // Opened for reading and writing, it holds a writer's place at once, without a reader;
  // the listing's 1Ah ends it while this writer is still there.
  const int writer = ::open(dir.at("work/fifo").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  const std::string lines = listing_line("PIPED", "TXT") + "ALSO     TXT\n\x1A";
  ASSERT_EQ(::write(writer, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
  const Quiet run = run_quietly(dir, work, {"fifo"});
  ::close(writer);
  EXPECT_EQ(run.status, 0) << run.said;
  EXPECT_EQ(dir.size("work/PIPED.TXT"), 0);
  EXPECT_EQ(dir.size("work/ALSO.TXT"), 0);
}

// Listings as editors and programs write them: every line end, a byte order mark,
// UTF-8 names.
TEST(LinuxListingsE2eTest, LineEndsAndEncodings) {
  const struct {
    const char* name;
    std::string bytes;
    std::string created;  // the directory's names afterwards, less the listing
    int status;
  } cases[] = {
      {"CR LF", "ONE      TXT\r\nTWO      TXT\r\n", "ONE.TXT TWO.TXT", 0},
      {"CR", "ONE      TXT\rTWO      TXT\r", "ONE.TXT TWO.TXT", 0},
      {"LF", "ONE      TXT\nTWO      TXT\n", "ONE.TXT TWO.TXT", 0},
      {"mixed", "ONE      TXT\nTWO      TXT\r\nTHREE    TXT\r", "ONE.TXT THREE.TXT TWO.TXT", 0},
      {"LF CR stays in the line", "ONE      TXT\n\rTWO      TXT\n\r", "ONE.TXT", 0},
      {"byte order mark", "\xEF\xBB\xBF" "BULLETIN TXT\nNEWS     TXT\n", "BULLETIN.TXT NEWS.TXT", 0},
      {"UTF-8 name", "CAF\xC3\x89     TXT\n", "CAF\xC3\x89.TXT", 0},
      {"code page 437 name", "CAF\x90     TXT\r\n", "CAF\xC3\x89.TXT", 0},
  };
  for (const auto& c : cases) {
    TempDir dir;
    dir.write("LIST.LST", c.bytes);
    const Quiet run = run_quietly(dir, dir.path(), {"LIST.LST"});
    EXPECT_EQ(run.status, c.status) << c.name << ": " << run.said;
    ::unlink(dir.at("LIST.LST").c_str());
    ::unlink(dir.at("said.txt").c_str());
    EXPECT_EQ(dir.listing(), c.created) << c.name;
  }
}

TEST(LinuxListingsE2eTest, ANamePipedInEndsWithItsLineEnd) {
  for (const std::string piped : {"list.lst\n", "list.lst\r\n", "list.lst\r"}) {
    TempDir dir;
    dir.write("LIST.LST", listing_line("ONE", "TXT") + listing_line("TWO", "TXT"));
    dir.write("name.in", piped);
    const Quiet run = run_quietly(dir, dir.path(), {}, {}, dir.at("name.in"));
    EXPECT_EQ(run.status, 0) << ::testing::PrintToString(piped) << ": " << run.said;
    EXPECT_EQ(dir.size("ONE.TXT"), 0) << ::testing::PrintToString(piped);
    EXPECT_EQ(dir.size("TWO.TXT"), 0) << ::testing::PrintToString(piped) << ": the LF is no key";
  }
}

TEST(LinuxListingsE2eTest, EntriesInADeepWorkingDirectory) {
  TempDir dir;
  std::string relative = "d";
  while (relative.size() < 300) relative += "/deeper-directory";
  const std::string work = dir.mkdir(relative);
  dir.write(relative + "/LIST.LST", listing_line("BULLETIN", "TXT") + listing_line("README", ""));
  const Quiet run = run_quietly(dir, work, {"LIST.LST"});
  EXPECT_EQ(run.status, 0) << run.said;
  EXPECT_EQ(dir.size(relative + "/BULLETIN.TXT"), 0);
  EXPECT_EQ(dir.size(relative + "/README"), 0);
}

TEST(LinuxListingsE2eTest, AFailedRunLeavesItsLineWithNoTerminalAtAll) {
  TempDir dir;
  dir.write("LIST.LST", listing_line("A", "TXT") + listing_line("NO\x1B[2J", "TXT"));
  const Quiet run = run_quietly(dir, dir.path(), {"LIST.LST"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.said, "zerobyte: line 2: \"NO\\x1B[2J.TXT\": Bad file name\n");
  EXPECT_EQ(dir.size("A.TXT"), 0);
}

TEST(LinuxListingsE2eTest, AWorkingDirectoryOnNoDriveIsRefusedAtStart) {
  TempDir dir;
  const Quiet run = run_quietly(dir, dir.path(), {"LIST.LST"}, {{"ZEROBYTE_DRIVES", "C=/nonexistent"}});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.said, "zerobyte: no drive holds the working directory " + dir.path() +
                          "; map one with ZEROBYTE_DRIVES, as in C=/ or D=" + dir.path() + "\n");
  // A mapped drive that is merely not there now is allowed, and fails when it is used.
  const Quiet absent =
      run_quietly(dir, dir.path(), {"A:LIST.LST"}, {{"ZEROBYTE_DRIVES", "A=/nonexistent/floppy"}});
  EXPECT_EQ(absent.status, 1);
  EXPECT_EQ(absent.said, "zerobyte: \"A:LIST.LST\": Path not found\n");
}

// A working directory removed under the shell (mkdir w && cd w && rmdir ../w) is refused
// at start, naming it, whatever the listing's name: no listing is blamed for it.
TEST(LinuxListingsE2eTest, ARemovedWorkingDirectoryIsRefusedAtStartNamingIt) {
  TempDir dir;
  dir.write("LIST.LST", listing_line("ENTRY", "TXT"));
  const std::vector<std::string> listings[] = {{dir.at("LIST.LST")}, {"LIST.LST"}, {}};
  for (const auto& args : listings) {
    const std::string work = dir.mkdir("w");
    PtyOptions o = listing_run(work, "");
    o.args = args;
    wrap(o, {"/bin/sh", "-c", "rmdir ../w && exec \"$@\"", "sh"});
    const int status = run_without_terminal(o, dir.at("said.txt"));
    const std::string named = args.empty() ? "the prompt" : args[0];
    EXPECT_EQ(status, 2) << named;
    EXPECT_EQ(dir.read("said.txt"), "zerobyte: the working directory " + work +
                                        " has been removed; start zerobyte in one that exists\n")
        << named;
    EXPECT_EQ(dir.listing(), "LIST.LST said.txt") << named;
  }
}

// The working directory renamed away at the prompt and a link to another directory put
// in its place: the name typed then opens the listing in the directory the run started
// in, and its entries are made there. Both listings name PRECIOUS.TXT; only the other
// one names VICTIM.TXT.
TEST(LinuxListingsE2eTest, AWorkingDirectorySwappedAtThePromptIsNeverReached) {
  TempDir dir;
  const std::string work = dir.mkdir("race/work");
  dir.mkdir("race/victim");
  dir.write("race/work/list.lst", listing_line("PRECIOUS", "TXT"));
  dir.write("race/victim/list.lst", listing_line("PRECIOUS", "TXT") + listing_line("VICTIM", "TXT"));
  dir.write("race/victim/PRECIOUS.TXT", "data\n");
  PtyProgram p(listing_run(work, ""));
  ASSERT_TRUE(p.wait_for_text(13, "Example:")) << p.dump();
  ASSERT_EQ(::rename(work.c_str(), (work + ".old").c_str()), 0);
  ASSERT_EQ(::symlink(dir.at("race/victim").c_str(), work.c_str()), 0);
  p.send("list.lst\r");
  EXPECT_EQ(p.wait_exit(), 0) << p.dump();
  EXPECT_EQ(dir.read("race/victim/PRECIOUS.TXT"), "data\n");
  EXPECT_EQ(dir.listing("race/victim"), "PRECIOUS.TXT list.lst");
  EXPECT_EQ(dir.listing("race/work.old"), "PRECIOUS.TXT list.lst") << "the listing read from the real directory";
  EXPECT_EQ(dir.size("race/work.old/PRECIOUS.TXT"), 0);
}

// On an overlay the run stands in the merged view, and the listing named through it is
// never cut, whichever layer holds it and whether or not the layers share a file system
// (the entry's open copies a lower file up). Named through a layer's own directory
// instead, the listing is another file to every call the kernel offers: a limit.
TEST(LinuxListingsE2eTest, AListingOnAnOverlayIsNeverCutThroughTheMergedView) {
  for (const bool lower_apart : {false, true}) {
    for (const std::string layer : {"upper", "lower"}) {
      TempDir dir;
      for (const char* d : {"lower", "upper", "work", "merged"}) dir.mkdir(d);
      std::optional<PrivateTmpfs> apart;
      if (lower_apart) {
        apart.emplace(dir.at("lower"), "mode=0755");
        if (!apart->ok()) GTEST_SKIP() << apart->why();
      }
      const std::string listing = listing_line("LIST", "LST") + listing_line("NEVER", "TXT");
      dir.write(layer + "/LIST.LST", listing);
      PrivateOverlay overlay(dir.at("lower"), dir.at("upper"), dir.at("work"), dir.at("merged"));
      if (!overlay.ok()) GTEST_SKIP() << overlay.why();
      const std::string name = layer + (lower_apart ? ", lower layer on its own file system" : "");
      for (const std::string& written : {std::string("LIST.LST"), dir.at("merged/LIST.LST")}) {
        const Quiet run = run_quietly(dir, dir.at("merged"), {written});
        EXPECT_EQ(run.status, 1) << name << ", " << written << ": " << run.said;
        EXPECT_EQ(run.said, "zerobyte: line 1: \"LIST.LST\": File already open (it is the listing being read)\n") << name << ", " << written;
        EXPECT_EQ(dir.read("merged/LIST.LST"), listing) << name << ", " << written;
        EXPECT_EQ(dir.read(layer + "/LIST.LST"), listing) << name << ", " << written;
        EXPECT_FALSE(dir.exists("merged/NEVER.TXT")) << name << ", " << written;
      }
    }
  }
}

// On a terminal the same run shows the listing's DOS name on the screen, as always.
TEST(LinuxListingsE2eTest, TheScreenShowsTheDosFormOfAPathTheShellCompleted) {
  TempDir dir;
  const std::string work = dir.mkdir("work");
  dir.mkdir("Downloads.d");
  dir.write("Downloads.d/filelist.lst", listing_line("SHOWN", "TXT"));
  PtyOptions o = listing_run(work, "../Downloads.d/filelist.lst");
  o.env["ZEROBYTE_TIME_SCALE"] = "0";
  PtyProgram p(o);
  EXPECT_EQ(p.wait_exit(), 0) << p.dump();
  // Every frame the program completed, however fast it went on from it.
  const auto shown = first_frame_where(p.output(), [](const VtScreen& s) {
    return s.contains("Proccessing ../DOWNLOADS.D/FILELIST.LST") && s.contains(" 1     SHOWN.TXT");
  });
  EXPECT_NE(shown, nullptr) << p.dump();
  EXPECT_EQ(dir.size("work/SHOWN.TXT"), 0);
}

}  // namespace
}  // namespace zb::test
