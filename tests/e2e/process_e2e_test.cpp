// The edges of the process as the real binary meets them: standard descriptors that
// start closed, a standard output whose reader has gone, settings whose values hold
// control bytes, and a sound file that cannot take the sound.
#include <fcntl.h>
#include <locale.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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

bool locale_installed(const char* name) {
  const locale_t l = newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(0));
  if (l != static_cast<locale_t>(0)) freelocale(l);
  return l != static_cast<locale_t>(0);
}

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

// A file size limit of nothing: the sound file's header fails with EFBIG (SIGXFSZ is
// ignored, so it ends nothing), it is refused at the start as a full disk is, and no
// empty file is left where it was to be.
TEST(ProcessE2eTest, ASoundFileOverTheFileSizeLimitIsRefusedAndNotLeftBehind) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "ThreadSanitizer's runtime writes a file of its own before the program starts, which the limit "
                  "ends by SIGXFSZ";
#endif
  const std::string prlimit = find_tool("prlimit");
  if (prlimit.empty()) GTEST_SKIP() << "no prlimit";
  TempDir dir;
  dir.write("list.lst", listing_of({"ONE.TXT"}));
  PtyOptions o;
  o.cwd = dir.path();
  o.args = {"list.lst"};
  o.env["ZEROBYTE_SOUND"] = "wav:rec.wav";
  wrap(o, {prlimit, "--fsize=0"});
  // Standard error is the terminal: no regular file, which the limit would refuse too.
  PtyProgram p(o);
  EXPECT_EQ(p.wait_exit(), 2) << p.dump();
  EXPECT_NE(p.output().find("zerobyte: ZEROBYTE_SOUND: cannot write the sound file \"rec.wav\": File too large"),
            std::string::npos)
      << p.dump();
  EXPECT_FALSE(dir.exists("rec.wav"));
  EXPECT_FALSE(dir.exists("ONE.TXT"));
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

// A locale named without its character set is the C library's: en_US is ISO-8859-1,
// where 9Bh is CSI. The failure line, the plan and the screen all take that set, for
// LC_CTYPE alone too.
TEST(ProcessE2eTest, ALocaleNamedWithoutItsSetIsTheCLibrarys) {
  if (!locale_installed("en_US")) {
    GTEST_SKIP() << "the locale en_US (ISO-8859-1) is not installed: scripts/setup --tests as root makes it";
  }
  const struct {
    const char* lang;
    const char* lc_ctype;
  } rows[] = {{"en_US", nullptr}, {"C.UTF-8", "en_US"}};
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string("LANG=") + r.lang + (r.lc_ctype ? std::string(" LC_CTYPE=") + r.lc_ctype : ""));
    TempDir dir;
    dir.write("LIST.LST", "\xBE" "2J*     TXT\r\n");
    dir.write("PLAN.LST", "\x9B" "A      TXT\r\n");
    PtyOptions o;
    o.cwd = dir.path();
    o.env["LANG"] = r.lang;
    if (r.lc_ctype) o.env["LC_CTYPE"] = r.lc_ctype;
    o.args = {"list.lst"};
    EXPECT_EQ(run_without_terminal(o, dir.at("out.txt")), 1);
    EXPECT_EQ(dir.read("out.txt"), "zerobyte: line 1: \"\\xE2\\x95\\x9B2J*.TXT\": Bad file name\n");
    o.args = {"-n", "plan.lst"};
    EXPECT_EQ(run_without_terminal(o, dir.at("plan.txt")), 0);
    EXPECT_EQ(dir.read("plan.txt").find("\xC2"), std::string::npos) << dir.read("plan.txt");
    EXPECT_NE(dir.read("plan.txt").find("\\xC2\\xA2"), std::string::npos) << dir.read("plan.txt");
    // The screen in ISO-8859-1: its box glyphs in the terminal's line drawing, no UTF-8.
    o.args = {};
    PtyProgram p(o);
    ASSERT_TRUE(p.wait_until([&] { return p.output().find("Example:") != std::string::npos; })) << p.dump();
    EXPECT_EQ(p.output().find("\xE2"), std::string::npos);
  }
}

// The name typed at the prompt, copied to a standard output that is no terminal, is
// spelled as the host spells names (UTF-8) and escaped as every message is, so that no
// byte of it drives the terminal that shows that output later: here a CSI "2J" (9Bh in
// an 8-bit locale, cp437's cent sign once read), an OSC, SI and CAN typed from a pipe.
// (The bell before it is the program's own, for the BEL typed.)
TEST(ProcessE2eTest, TheTypedNameOnARedirectedOutputIsSpelledAndEscaped) {
  const struct {
    const char* lang;
    std::string out;
  } rows[] = {
      {"C.UTF-8", "\ax\xC2\xA2" "2J\xC2\xA5" "0;T\\x0F\\x18"},
      {"en_US.ISO-8859-1", "\ax\\xC2\\xA22J\\xC2\\xA50;T\\x0F\\x18"},
  };
  for (const auto& r : rows) {
    TempDir dir;
    dir.write("in.txt", "x\x9b" "2J\x9d" "0;T\x07\x0f\x18\n");
    PtyOptions o;
    o.cwd = dir.path();
    o.env["LANG"] = r.lang;
    o.stdin_file = dir.at("in.txt");
    EXPECT_EQ(run_without_terminal(o, dir.at("out.txt")), 1) << r.lang;
    const std::string out = dir.read("out.txt");
    EXPECT_EQ(out.substr(0, out.find("zerobyte: ")), r.out) << r.lang;
  }
  // Typed at a terminal, with standard output to a file: UTF-8, not code page 437.
  TempDir dir;
  PtyOptions o;
  o.cwd = dir.path();
  o.stdout_file = dir.at("out.txt");
  PtyProgram p(o);
  ASSERT_TRUE(p.wait_for_text(13, "Example:")) << p.dump();
  p.send("caf\xC3\xA9\r");
  ASSERT_EQ(p.wait_exit(), 1) << p.dump();
  EXPECT_EQ(dir.read("out.txt"), "caf\xC3\xA9");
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

// Other programs' sounds, and a recording made before this program marked its own, are
// refused at the start and left as they were: only a recording with the mark is written
// over. The sound is made by sox and by Python's wave.
TEST(ProcessE2eTest, AnotherProgramsSoundFileIsRefusedAndKept) {
  const struct {
    const char* what;
    std::string command;  // makes rec.wav
  } rows[] = {
      {"sox", "sox -n -r 48000 -c 1 -b 16 rec.wav synth 3 sine 440"},
      {"Python's wave", "python3 -c 'import wave; w = wave.open(\"rec.wav\", \"wb\"); w.setnchannels(1); "
                        "w.setsampwidth(2); w.setframerate(48000); w.writeframes(bytes(96000)); w.close()'"},
      {"a recording without the mark", "printf 'RIFF\\044\\0\\0\\0WAVEfmt \\020\\0\\0\\0\\001\\0\\001\\0"
                                       "\\200\\273\\0\\0\\0\\167\\001\\0\\002\\0\\020\\0data\\0\\0\\0\\0' > rec.wav"},
  };
  for (const auto& r : rows) {
    TempDir dir;
    ASSERT_EQ(std::system(("cd '" + dir.path() + "' && " + r.command).c_str()), 0) << r.what;
    const std::string held = dir.read("rec.wav");
    ASSERT_GE(held.size(), 44u) << r.what;
    dir.write("list.lst", listing_of({"ONE.TXT"}));
    PtyOptions o;
    o.cwd = dir.path();
    o.args = {"list.lst"};
    o.env["ZEROBYTE_SOUND"] = "wav:rec.wav";
    EXPECT_EQ(run_without_terminal(o, dir.at("out.txt")), 2) << r.what;
    EXPECT_EQ(dir.read("out.txt"), "zerobyte: ZEROBYTE_SOUND: the sound file \"rec.wav\" is refused: it holds data "
                                   "that is no sound this program wrote, and is left as it is\n")
        << r.what;
    EXPECT_TRUE(dir.read("rec.wav") == held) << r.what << ": now " << dir.size("rec.wav") << " bytes";
    EXPECT_FALSE(dir.exists("ONE.TXT")) << r.what;
  }
}

// A named pipe takes the sound without a seek: the run completes with status 0 and the
// reader gets a whole recording, which sox reads to its end.
TEST(ProcessE2eTest, ANamedPipeTakesTheSoundAndTheRunCompletes) {
  TempDir dir;
  dir.write("list.lst", listing_of({"ONE.TXT", "TWO.TXT"}));
  ASSERT_EQ(mkfifo(dir.at("s.wav").c_str(), 0600), 0);
  std::FILE* reader = popen(("cat '" + dir.at("s.wav") + "' > '" + dir.at("got.wav") + "'").c_str(), "w");
  ASSERT_NE(reader, nullptr);
  PtyOptions o;
  o.cwd = dir.path();
  o.args = {"list.lst"};
  o.env["ZEROBYTE_SOUND"] = "wav:s.wav";
  EXPECT_EQ(run_without_terminal(o, dir.at("out.txt")), 0) << dir.read("out.txt");
  pclose(reader);
  EXPECT_EQ(dir.read("out.txt"), "");
  EXPECT_TRUE(dir.exists("TWO.TXT"));
  const std::string got = dir.read("got.wav");
  ASSERT_GE(got.size(), 60u);
  EXPECT_EQ(got.substr(0, 4), "RIFF");
  EXPECT_EQ(got.substr(4, 4), "\xFF\xFF\xFF\xFF");
  EXPECT_EQ(got.substr(56, 4), "\xFF\xFF\xFF\xFF");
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
  EXPECT_GT(dir.size("OUT.WAV"), 60) << "the siren";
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
