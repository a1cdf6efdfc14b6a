// The screen and the work kept apart: a terminal that takes its output slowly, or not
// at all for a while, never holds the work up; a file operation that lasts long never
// leaves the screen stale; and a line whose read never ends can be given up with a key.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/fault_kit.h"
#include "support/listings.h"
#include "support/pty_harness.h"
#include "support/temp_dir.h"

namespace zb::test {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view frame_begin = "\x1b[?2026h";
constexpr std::string_view success = "This session was successfuly completed";

std::vector<std::string> names_of(int entries) {
  std::vector<std::string> names;
  for (int i = 1; i <= entries; ++i) names.push_back("F" + std::to_string(i) + ".TXT");
  return names;
}

int count_of(std::string_view text, std::string_view what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The listing LIST.FIF in `dir`, a FIFO the test writes: its writer is opened for
// reading too, so that the open waits for no reader; the data ends when it is closed.
class FifoListing {
 public:
  explicit FifoListing(const TempDir& dir, int flags = 0) : dir_(dir) {
    EXPECT_EQ(mkfifo(dir.at("LIST.FIF").c_str(), 0644), 0);
    writer_ = open(dir.at("LIST.FIF").c_str(), O_RDWR | O_CLOEXEC | flags);
    EXPECT_GE(writer_, 0);
  }
  ~FifoListing() { close_writer(); }
  FifoListing(const FifoListing&) = delete;
  FifoListing& operator=(const FifoListing&) = delete;

  int writer() const { return writer_; }
  /// All of `bytes`, written at once.
  bool write_all(std::string_view bytes) const {
    return write(writer_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  }
  /// The end of the listing's data.
  void close_writer() {
    if (writer_ >= 0) close(writer_);
    writer_ = -1;
  }
  /// The program run on the listing.
  PtyOptions options() const {
    PtyOptions o;
    o.cwd = dir_.path();
    o.args = {"LIST.FIF"};
    return o;
  }

 private:
  const TempDir& dir_;
  int writer_ = -1;
};

// CPU time the process has used so far (all its threads), from /proc.
std::chrono::milliseconds cpu_time_of(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // "pid (name) S ..." then, from the state on, utime and stime are the 12th and 13th.
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  long long ticks = 0;
  for (int i = 1; i <= 13 && fields >> field; ++i) {
    if (i >= 12) ticks += std::stoll(field);
  }
  return std::chrono::milliseconds(ticks * 1000 / sysconf(_SC_CLK_TCK));
}

// A terminal closed under a program that ignores the hang-up (a supervisor, `trap ''
// HUP`): the next change of the screen finds the terminal gone, and from then on the
// drawing costs nothing while the work goes on to its end, and the program ends by
// itself when the listing does.
TEST(SlowTerminalE2eTest, AGoneTerminalCostsNothingAndTheRunStillEnds) {
  TempDir dir;
  FifoListing fifo(dir);
  PtyOptions o = fifo.options();
  o.program = "/bin/sh";
  o.args = {"-c", "trap '' HUP; exec \"$0\" LIST.FIF", program_path()};
  PtyProgram p(o);
  ASSERT_TRUE(fifo.write_all(listing_line("AAA", "TXT")));
  ASSERT_TRUE(p.wait_until([&] { return dir.exists("AAA.TXT"); })) << p.dump();
  ASSERT_TRUE(p.wait_for_text(" 1     AAA.TXT")) << p.dump();
  p.hang_up();
  ASSERT_TRUE(fifo.write_all(listing_line("BBB", "TXT")));
  ASSERT_TRUE(p.wait_exit_unread(1s) == std::nullopt) << "the run ended without its listing's end";
  ASSERT_TRUE(dir.exists("BBB.TXT"));
  const auto before = cpu_time_of(p.pid());
  std::this_thread::sleep_for(1s);
  EXPECT_LT(cpu_time_of(p.pid()) - before, 100ms) << "the program spins on a gone terminal";
  ASSERT_TRUE(fifo.write_all(listing_line("CCC", "TXT")));
  fifo.close_writer();
  EXPECT_TRUE(p.wait_exit_unread().has_value()) << "the run never ended";
  EXPECT_TRUE(dir.exists("CCC.TXT"));
}

// The terminal is asked whether it has shown a frame only once there is one to ask
// about, and only once a second is due: a question before the first frame would make
// a short run in a terminal that nobody answers wait for nothing at its end.
TEST(SlowTerminalE2eTest, NoQuestionGoesBeforeTheFirstFrame) {
  TempDir dir;
  dir.write("LIST.LST", listing_of(names_of(5000)));
  PtyOptions o;
  o.cwd = dir.path();
  o.args = {"LIST.LST"};
  PtyProgram p(o);
  ASSERT_EQ(p.wait_exit(), 0) << p.dump();
  const std::string& out = p.output();
  const std::size_t question = out.find("\x1b[c");
  if (question != std::string::npos) {
    EXPECT_GT(question, out.find(frame_begin)) << out.substr(0, 200);
  }
}

// An answer that comes a byte every 8 ms (a 1,200-baud line) takes longer than the
// wait for the rest of a key's sequence: it is still never taken for keys, which would
// abort the run.
TEST(SlowTerminalE2eTest, AnAnswerOnASlowLineIsNeverTakenForKeys) {
  TempDir dir;
  dir.write("LIST.LST", listing_of(names_of(20000)));
  PtyOptions o;
  o.cwd = dir.path();
  o.args = {"LIST.LST"};
  o.answer_byte_gap = 8ms;
  PtyProgram p(o);
  ASSERT_EQ(p.wait_exit(60s), 0) << p.dump();
  EXPECT_GE(p.answered(), 1);
  EXPECT_TRUE(dir.exists("F20000.TXT"));
  EXPECT_EQ(p.output().find("aborted"), std::string::npos) << p.dump();
  EXPECT_NE(p.output().find(success), std::string::npos) << p.dump();
}

// Terminals whose answers are longer than most: each is taken as an answer, never as
// keys that abort the run, whole and over a slow line.
TEST(SlowTerminalE2eTest, ALongAnswerIsNeverTakenForKeys) {
  struct Row {
    const char* terminal;
    std::string answer;
  };
  const Row rows[] = {
      {"xterm VT420", "\033[?64;1;2;6;9;15;16;17;18;21;22;28c"},
      {"Windows Terminal", "\033[?61;6;7;14;21;22;23;24;28;32;42c"},
  };
  for (const Row& r : rows) {
    for (const auto gap : {0ms, 8ms}) {
      SCOPED_TRACE(std::string(r.terminal) + ", " + std::to_string(gap.count()) + " ms a byte");
      TempDir dir;
      dir.write("LIST.LST", listing_of(names_of(2000)));
      PtyOptions o;
      o.cwd = dir.path();
      o.args = {"LIST.LST"};
      o.answer_byte_gap = gap;
      o.attributes_answer = r.answer;
      PtyProgram p(o);
      ASSERT_EQ(p.wait_exit(60s), 0) << p.dump();
      EXPECT_GE(p.answered(), 1);
      EXPECT_TRUE(dir.exists("F2000.TXT"));
      EXPECT_EQ(p.output().find("aborted"), std::string::npos) << p.dump();
    }
  }
}

// An ending signal while an answer is on its way (20 ms or 200 ms late) waits for it
// before it gives the terminal back: none is left for the shell to read.
TEST(SlowTerminalE2eTest, AnEndingSignalLeavesNoAnswerForTheShell) {
  for (const int sig : {SIGTERM, SIGHUP}) {
    for (const auto latency : {20ms, 200ms}) {
      SCOPED_TRACE(std::to_string(sig) + " with answers " + std::to_string(latency.count()) + " ms late");
      TempDir dir;
      FifoListing fifo(dir, O_NONBLOCK);
      PtyOptions o = fifo.options();
      o.answer_delay = latency;
      PtyProgram p(o);
      // Lines keep coming, so frames with their questions do.
      int made = 0;
      const bool asked = p.wait_until([&] {
        fifo.write_all(listing_line("F" + std::to_string(++made), "TXT"));
        return p.answers_due();
      });
      ASSERT_TRUE(asked) << p.dump();
      p.signal(sig);
      ASSERT_EQ(p.wait_exit(), 128 + sig) << p.dump();
      // The terminal sends what it still owed; the shell would read it next.
      ASSERT_TRUE(p.wait_until([&] { return !p.answers_due(); }, 2s));
      EXPECT_EQ(p.input_waiting(), 0);
    }
  }
}

// The work goes on with the terminal taking nothing at all: the listing comes through a
// FIFO for two seconds, far more frames' worth than the pseudo-terminal holds, and every
// entry is made while the output waits. Once the terminal takes it, it shows the end as
// it was.
TEST(SlowTerminalE2eTest, TheWorkNeverWaitsForTheTerminal) {
  TempDir dir;
  FifoListing fifo(dir, O_NONBLOCK);
  PtyProgram p(fifo.options());
  int made = 0;
  for (int round = 0; round < 200; ++round) {
    std::vector<std::string> names;
    for (int i = 0; i < 50; ++i) names.push_back("F" + std::to_string(++made) + ".TXT");
    std::string lines = listing_of(names);
    // A program that waited for the terminal would stop reading, and fill the FIFO.
    const auto stuck = std::chrono::steady_clock::now() + 10s;
    for (std::string_view rest = lines; !rest.empty();) {
      const ssize_t n = write(fifo.writer(), rest.data(), rest.size());
      ASSERT_TRUE(n > 0 || errno == EAGAIN);
      if (n > 0) rest.remove_prefix(static_cast<std::size_t>(n));
      ASSERT_LT(std::chrono::steady_clock::now(), stuck) << "the work waited for the terminal";
      std::this_thread::sleep_for(1ms);
    }
    std::this_thread::sleep_for(10ms);
  }
  const std::string last = "F" + std::to_string(made) + ".TXT";
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (!dir.exists(last) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_TRUE(dir.exists(last)) << "the work waited for the terminal";
  fifo.close_writer();
  ASSERT_EQ(p.wait_exit(), 0) << p.dump();
  const auto shown = first_frame_where(p.output(), [](const VtScreen& s) { return s.contains(success); });
  ASSERT_TRUE(shown) << "the success line was never shown";
  EXPECT_TRUE(shown->contains(" " + std::to_string(made) + "     " + last)) << shown->dump();
  EXPECT_TRUE(p.blank()) << p.dump();
  EXPECT_EQ(terminal_left_as_found(p), "");
}

// While the terminal has not shown a frame, no other is built: the terminal that
// answers nothing for a while gets, after the first frame, only the one that brings it
// to the latest state, however many entries were made meanwhile.
TEST(SlowTerminalE2eTest, NoFrameGoesBeforeTheTerminalHasShownTheLast) {
  TempDir dir;
  const int entries = 20000;
  dir.write("LIST.LST", listing_of(names_of(entries)));
  PtyOptions o;
  o.cwd = dir.path();
  o.args = {"LIST.LST"};
  PtyProgram p(o);
  // A first question (with the second frame) is answered, so the terminal counts as
  // one that answers; the ones after it are not, until the work is done.
  ASSERT_TRUE(p.wait_until([&] { return p.answered() >= 1; })) << p.dump();
  p.set_answering(false);
  const auto stopped_at = std::chrono::steady_clock::now();
  const std::size_t answered_until = p.output().size();
  ASSERT_TRUE(p.wait_until([&] { return dir.exists("F20000.TXT"); }, 60s)) << p.dump();
  ASSERT_TRUE(p.wait_until([&] { return p.output().find(success) != std::string::npos; })) << p.dump();
  // Every question so far was answered; after the last answer, one frame may still
  // have been built, whose question is not. Then only one a second, as each answer
  // counts as lost after a second, however many entries are made, until the success
  // line's own frame.
  const auto seconds = std::chrono::ceil<std::chrono::seconds>(std::chrono::steady_clock::now() - stopped_at);
  const std::string& out = p.output();
  const std::size_t at_success = out.find(success);
  ASSERT_GE(at_success, answered_until);
  const std::string_view unanswered = std::string_view(out).substr(answered_until, at_success - answered_until);
  EXPECT_LE(count_of(unanswered, frame_begin), 2 + seconds.count()) << p.dump();
  p.set_answering(true);
  ASSERT_EQ(p.wait_exit(), 0) << p.dump();
  const auto shown = first_frame_where(out, [](const VtScreen& s) { return s.contains(success); });
  ASSERT_TRUE(shown);
  EXPECT_TRUE(shown->contains(" 20000     F20000.TXT")) << shown->dump();
}

// A terminal on a slow line (4000 bytes a second, a frame taking most of a second):
// frames are left out rather than queued, the end shows the last entry with the success
// line, and the terminal is left as it was found.
TEST(SlowTerminalE2eTest, ASlowLineGetsTheLatestStateAndTheWholeEnd) {
  TempDir dir;
  const int entries = 20000;
  dir.write("LIST.LST", listing_of(names_of(entries)));
  PtyOptions o;
  o.cwd = dir.path();
  o.args = {"LIST.LST"};
  o.drain_rate = 4000;
  PtyProgram p(o);
  ASSERT_EQ(p.wait_exit(120s), 0) << p.dump();
  const std::string& out = p.output();
  // No frame without the terminal's answer that it had shown the one before, but for
  // the first and the two before waits (the success line, the clear): the entries made
  // while one was on its way were never drawn one by one.
  EXPECT_LE(count_of(out, frame_begin), p.answered() + 3) << out.size() << " bytes";
  const auto shown = first_frame_where(out, [](const VtScreen& s) { return s.contains(success); });
  ASSERT_TRUE(shown) << "the success line was never shown";
  EXPECT_TRUE(shown->contains(" 20000     F20000.TXT")) << shown->dump();
  EXPECT_TRUE(p.blank()) << p.dump();
  EXPECT_EQ(terminal_left_as_found(p), "");
}

// The listing is a FIFO whose writer stops in the middle of a line: the read of that
// line waits, and the entry printed before it is on the screen meanwhile.
TEST(SlowTerminalE2eTest, AReadThatLastsLongLeavesNoStaleScreen) {
  TempDir dir;
  FifoListing fifo(dir);
  PtyProgram p(fifo.options());
  const std::string first = listing_line("AAA", "TXT") + "BBB";
  ASSERT_TRUE(fifo.write_all(first));
  ASSERT_TRUE(p.wait_until([&] { return dir.exists("AAA.TXT"); })) << p.dump();
  EXPECT_TRUE(p.wait_for_text(10, " 1     AAA.TXT")) << p.dump();
  const std::string rest = std::string("      TXT\r\n");
  ASSERT_TRUE(fifo.write_all(rest));
  fifo.close_writer();
  ASSERT_EQ(p.wait_exit(), 0) << p.dump();
  EXPECT_TRUE(dir.exists("BBB.TXT"));
}

// "zerobyte /dev/zero": the one line never ends. A key pressed while it is read gives
// it up once the read has lasted a second, and the run is aborted as for a key between
// lines: nothing is made.
TEST(SlowTerminalE2eTest, AnEndlessLineIsGivenUpForAKey) {
  TempDir dir;
  PtyOptions o;
  o.cwd = dir.path();
  o.args = {"/dev/zero"};
  PtyProgram p(o);
  ASSERT_TRUE(p.wait_for_text(9, "Proccessing /DEV/ZERO")) << p.dump();
  p.send("x");  // waiting when the second is over
  ASSERT_EQ(p.wait_exit(), 3) << p.dump();
  EXPECT_NE(p.output().find("You have aborted this session!"), std::string::npos) << p.dump();
  EXPECT_EQ(dir.listing(), "");
}

// A medium that still answers, slowly: the writer feeds the line a byte at a time and
// never ends it. A key pressed after the first second gives the line up; no entry is
// made from what had come of it, and the entries before it stay.
TEST(SlowTerminalE2eTest, ASlowLineOfTheListingIsGivenUpForAKeyPressedLater) {
  TempDir dir;
  FifoListing fifo(dir);
  PtyProgram p(fifo.options());
  const std::string first = listing_line("AAA", "TXT");
  ASSERT_TRUE(fifo.write_all(first));
  ASSERT_TRUE(p.wait_for_text(10, " 1     AAA.TXT")) << p.dump();
  const auto started = std::chrono::steady_clock::now();
  bool sent = false;
  while (!p.exited() && std::chrono::steady_clock::now() - started < 20s) {
    ASSERT_TRUE(fifo.write_all("B"));
    if (!sent && std::chrono::steady_clock::now() - started > 1500ms) {
      p.send("x");
      sent = true;
    }
    p.wait_until([] { return false; }, 50ms);
  }
  fifo.close_writer();
  ASSERT_EQ(p.wait_exit(), 3) << p.dump();
  EXPECT_NE(p.output().find("You have aborted this session!"), std::string::npos) << p.dump();
  EXPECT_EQ(dir.listing(), "AAA.TXT LIST.FIF");
}

// A writer that stays open and says nothing, once before a line and once in the middle
// of one: a key pressed in the wait ends the run as a key between lines does, and the
// entries before it stay.
TEST(SlowTerminalE2eTest, ASilentWriterIsGivenUpForAKey) {
  for (const bool mid_line : {false, true}) {
    TempDir dir;
    FifoListing fifo(dir);
    PtyProgram p(fifo.options());
    const std::string first = listing_line("AAA", "TXT") + (mid_line ? "BB" : "");
    ASSERT_TRUE(fifo.write_all(first));
    ASSERT_TRUE(p.wait_for_text(10, " 1     AAA.TXT")) << p.dump();
    p.send("x");
    ASSERT_EQ(p.wait_exit(), 3) << (mid_line ? "in a line" : "before a line") << p.dump();
    fifo.close_writer();
    EXPECT_NE(p.output().find("You have aborted this session!"), std::string::npos) << p.dump();
    EXPECT_EQ(dir.listing(), "AAA.TXT LIST.FIF");
  }
}

}  // namespace
}  // namespace zb::test
