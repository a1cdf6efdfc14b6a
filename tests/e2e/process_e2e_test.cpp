// The edges of the process as the real binary meets them: standard descriptors that
// start closed, a standard output whose reader has gone, settings whose values hold
// control bytes, and a sound file that cannot take the sound.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/fault_kit.h"
#include "support/listings.h"
#include "support/pty_harness.h"
#include "support/temp_dir.h"

namespace zb::test {
namespace {

// "zerobyte <&-" at a terminal: the line entry reads the input that is not there and
// fails as an input that ends before Enter does, instead of spinning on a descriptor of
// the program's own.
TEST(ProcessE2eTest, StandardInputClosedEndsAsAnInputThatEndsBeforeEnter) {
  TempDir dir;
  PtyOptions o;
  o.cwd = dir.path();
  o.closed = {0};
  PtyProgram p(o);
  ASSERT_EQ(p.wait_exit(), 1) << p.dump();
  EXPECT_TRUE(showed_failure_screens(p)) << p.dump();
  // The cleared screen, and below its top the line that says what failed.
  EXPECT_EQ(p.row_text(1).substr(0, 52), "zerobyte: the listing's name: Input past end of file");
  EXPECT_TRUE(p.blank(2)) << p.dump();
  EXPECT_EQ(dir.listing(), "");
}

// Standard input closed and a listing named: a storm of resizes while the entries are
// made is no key, so the run is not aborted.
TEST(ProcessE2eTest, ResizeSignalsWithStandardInputClosedAreNoKey) {
  TempDir dir;
  std::vector<std::string> names;
  for (int i = 0; i < 20000; ++i) names.push_back("F" + std::to_string(i) + ".TXT");
  dir.write("LIST.LST", listing_of(names));
  PtyOptions o;
  o.cwd = dir.path();
  o.args = {"LIST.LST"};
  o.closed = {0};
  PtyProgram p(o);
  std::atomic<bool> done = false;
  const pid_t pid = p.pid();
  std::thread storm([&] {
    while (!done) {
      kill(pid, SIGWINCH);
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
  });
  const auto status = p.wait_exit();
  done = true;
  storm.join();
  ASSERT_EQ(status, 0) << p.dump();
  EXPECT_EQ(p.output().find("You have aborted this session!"), std::string::npos);
  EXPECT_TRUE(dir.exists("F19999.TXT"));
}

// "zerobyte | true": the name typed at the prompt is also written to standard output,
// which nobody reads any more. That text is dropped; the run goes on and the screen is
// given back.
TEST(ProcessE2eTest, AStandardOutputWithoutReaderDropsItsTextAndTheRunGoesOn) {
  TempDir dir;
  dir.write("LIST.LST", listing_of({"ONE.TXT"}));
  int pipe_fds[2];
  ASSERT_EQ(pipe2(pipe_fds, O_CLOEXEC), 0);
  close(pipe_fds[0]);
  PtyOptions o;
  o.cwd = dir.path();
  o.stdout_fd = pipe_fds[1];
  PtyProgram p(o);
  close(pipe_fds[1]);
  ASSERT_TRUE(p.wait_for_text(13, "Example:")) << p.dump();
  p.send("list.lst\r");
  ASSERT_EQ(p.wait_exit(), 0) << p.dump();
  EXPECT_TRUE(dir.exists("ONE.TXT"));
  EXPECT_NE(p.output().find("This session was successfuly completed"), std::string::npos);
  EXPECT_TRUE(p.blank()) << p.dump();
  EXPECT_EQ(terminal_left_as_found(p), "");
}

// A setting's message shows its value with every control byte escaped, so that a value
// cannot drive the terminal the message is read on.
TEST(ProcessE2eTest, ASettingsMessageEscapesTheControlBytesOfItsValue) {
  const struct {
    std::string name, value, shown;
  } cases[] = {
      {"ZEROBYTE_PHONE", "\x1b]0;PWNED\a", "ZEROBYTE_PHONE must look like (123)456-7890, not \"\\x1B]0;PWNED\\x07\""},
      {"ZEROBYTE_PHONE", "(555)\x7f\xc2\x9b" "2J", "ZEROBYTE_PHONE must look like (123)456-7890, not \"(555)\\x7F\\xC2\\x9B2J\""},
      {"ZEROBYTE_SOUND", "beep\x9b" "2J\xff", "ZEROBYTE_SOUND must be auto, none or wav:PATH, not \"beep\\x9B2J\\xFF\""},
      {"ZEROBYTE_TIME_SCALE", "1\r\n2", "ZEROBYTE_TIME_SCALE must be a number from 0 to 1000, not \"1\\x0D\\x0A2\""},
      {"ZEROBYTE_DRIVES", "\x1b[2J=/x", "ZEROBYTE_DRIVES: \"\\x1B[2J=/x\" is not a drive letter, \"=\" and an absolute path, as in D=/srv/cdrom"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    PtyOptions o;
    o.cwd = dir.path();
    o.env[c.name] = c.value;
    EXPECT_EQ(run_without_terminal(o, dir.at("out.txt")), 2) << c.name;
    const std::string text = dir.read("out.txt");
    EXPECT_EQ(text, "zerobyte: " + c.shown + "\n") << c.name;
  }
}

// Time scales that no wait could be computed from are refused before anything is done.
TEST(ProcessE2eTest, TheTimeScaleIsHeldToAThousand) {
  for (const char* scale : {"1e308", "1e12", "3.4e38", "1000.5"}) {
    TempDir dir;
    PtyOptions o;
    o.cwd = dir.path();
    o.args = {"LIST.LST"};
    o.env["ZEROBYTE_TIME_SCALE"] = scale;
    EXPECT_EQ(run_without_terminal(o, dir.at("out.txt")), 2) << scale;
    EXPECT_EQ(dir.read("out.txt"), std::string("zerobyte: ZEROBYTE_TIME_SCALE must be a number from 0 to 1000, not \"") +
                                 scale + "\"\n");
  }
}

TEST(ProcessE2eTest, ASoundFileThatTakesNothingIsRefusedAtTheStart) {
  TempDir dir;
  PtyOptions o;
  o.cwd = dir.path();
  o.env["ZEROBYTE_SOUND"] = "wav:/dev/full";
  EXPECT_EQ(run_without_terminal(o, dir.at("out.txt")), 2);
  EXPECT_EQ(dir.read("out.txt"), "zerobyte: ZEROBYTE_SOUND: cannot write the sound file \"/dev/full\": "
                           "No space left on device\n");
}

// A name holding BEh of code page 437 (U+255B, E2 95 9B in UTF-8): in UTF-8 it is one
// character; in an 8-bit locale 9Bh would be CSI, and "2J" after it would clear the
// terminal's screen, so every byte but printable ASCII is escaped.
TEST(ProcessE2eTest, TheFailureLineIsEscapedForTheLocalesCharacterSet) {
  const struct {
    const char* lang;
    std::string line;
  } cases[] = {
      {"C.UTF-8", "zerobyte: line 1: \"\xE2\x95\x9B" "2J*.TXT\": Bad file name\n"},
      {"C", "zerobyte: line 1: \"\xE2\x95\x9B" "2J*.TXT\": Bad file name\n"},
      {"en_US.ISO-8859-1", "zerobyte: line 1: \"\\xE2\\x95\\x9B2J*.TXT\": Bad file name\n"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    dir.write("LIST.LST", "\xBE" "2J*     TXT\r\n");
    PtyOptions o;
    o.cwd = dir.path();
    o.args = {"list.lst"};
    o.env["LANG"] = c.lang;
    EXPECT_EQ(run_without_terminal(o, dir.at("out.txt")), 1) << c.lang;
    EXPECT_EQ(dir.read("out.txt"), c.line) << c.lang;
  }
}

// The sound file named where the listing is: refused at the start, the listing kept as
// it was, and nothing made.
TEST(ProcessE2eTest, ASoundFileThatIsTheListingIsRefusedAndTheListingKept) {
  TempDir dir;
  const std::string listing = listing_of({"ONE.TXT"});
  dir.write("list.lst", listing);
  PtyOptions o;
  o.cwd = dir.path();
  o.args = {"list.lst"};
  o.env["ZEROBYTE_SOUND"] = "wav:list.lst";
  EXPECT_EQ(run_without_terminal(o, dir.at("out.txt")), 2);
  EXPECT_EQ(dir.read("out.txt"), "zerobyte: ZEROBYTE_SOUND: the sound file \"list.lst\" is refused: it holds data "
                                 "that is no sound this program wrote, and is left as it is\n");
  EXPECT_EQ(dir.read("list.lst"), listing);
  EXPECT_EQ(dir.listing(), "list.lst out.txt");
}

// An entry that names the sound file being recorded is refused as one naming the
// listing is (55); the siren is recorded after it.
TEST(ProcessE2eTest, AnEntryNamingTheSoundFileIsRefused) {
  TempDir dir;
  dir.write("LIST.LST", listing_of({"ONE.TXT", "OUT.WAV", "TWO.TXT"}));
  PtyOptions o;
  o.cwd = dir.path();
  o.args = {"list.lst"};
  o.env["ZEROBYTE_SOUND"] = "wav:OUT.WAV";
  EXPECT_EQ(run_without_terminal(o, dir.at("out.txt")), 1);
  EXPECT_EQ(dir.read("out.txt"), "zerobyte: line 2: \"OUT.WAV\": File already open (it is the sound file being recorded)\n");
  EXPECT_EQ(dir.listing(), "LIST.LST ONE.TXT OUT.WAV out.txt");
  EXPECT_EQ(dir.read("OUT.WAV").substr(0, 4), "RIFF");
  EXPECT_GT(dir.size("OUT.WAV"), 44) << "the siren";
}

// The disk of the sound file fills while the start beep is written: the run itself goes
// on to its end, then one line tells of the lost sound, and the status says that not all
// was done.
TEST(ProcessE2eTest, ASoundFileThatFillsUpIsToldAtTheEndWithStatusOne) {
  TempDir dir;
  const std::string sound_dir = dir.mkdir("sound");
  PrivateTmpfs tmpfs(sound_dir, "size=4k,mode=0755");
  if (!tmpfs.ok()) GTEST_SKIP() << tmpfs.why();
  dir.write("LIST.LST", listing_of({"ONE.TXT"}));
  PtyOptions o;
  o.cwd = dir.path();
  o.env["ZEROBYTE_SOUND"] = "wav:" + sound_dir + "/beep.wav";
  PtyProgram p(o);
  ASSERT_TRUE(p.wait_for_text(13, "Example:")) << p.dump();
  p.send("list.lst\r");
  ASSERT_EQ(p.wait_exit(), 1) << p.dump();
  EXPECT_TRUE(dir.exists("ONE.TXT"));
  const std::string message = "zerobyte: ZEROBYTE_SOUND: the sound file \"" + sound_dir +
                              "/beep.wav\" could not be written to its end: No space left on device";
  const std::size_t at = p.output().find(message);
  ASSERT_NE(at, std::string::npos) << p.output();
  // After the terminal was given back: no escape sequence follows it.
  EXPECT_EQ(p.output().find('\x1b', at), std::string::npos);
}

}  // namespace
}  // namespace zb::test
