// Signals that end the program, delivered through its pseudo-terminal while it
// processes the listing, while the operator types the listing's name, and while the
// siren sounds. The program must end by that signal, give the terminal back as it was
// (modes, cursor, attributes, private modes) and leave the files it made so far whole:
// each one there, empty, and nothing else changed.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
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

enum class Phase { processing, line_entry, siren };

struct SignalCase {
  int sig;
  Phase phase;
};

std::string phase_name(Phase p) {
  switch (p) {
    case Phase::processing: return "Processing";
    case Phase::line_entry: return "LineEntry";
    case Phase::siren: return "Siren";
  }
  return "";
}

// How a case reads in the list of tests.
void PrintTo(const SignalCase& c, std::ostream* out) { *out << phase_name(c.phase) << sigabbrev_np(c.sig); }

// The program brought to one phase, with the files it has made by then.
class PhaseRun {
 public:
  PhaseRun() : work_(dir_.mkdir("work")) {
    dir_.write("S.TXT", "sentinel\n");
    dir_.write("work/KEEP.DAT", "sentinel in the working directory\n");
  }
  ~PhaseRun() {
    if (fifo_fd_ >= 0) close(fifo_fd_);
  }

  // Starts the program and returns once it is in `phase`; false (with the reason in
  // `why`) if it never got there.
  bool start(Phase phase, std::string& why) {
    prlimit_ = find_tool("prlimit");
    switch (phase) {
      case Phase::processing: {
        // The listing is a FIFO fed by the test: after three lines the program waits
        // inside the listing loop for the next, and stays there.
        if (mkfifo((work_ + "/LIST.FIF").c_str(), 0644) != 0) return fail(why, "mkfifo");
        // Read and write: the open neither waits for a reader nor makes one end early.
        fifo_fd_ = open((work_ + "/LIST.FIF").c_str(), O_RDWR | O_CLOEXEC);
        if (fifo_fd_ < 0) return fail(why, "opening the FIFO");
        before_ = record_tree(dir_.path());
        made_ = {"AAA.TXT", "BBB.TXT", "CCC.TXT"};
        const std::string lines = listing_of(made_);
        if (write(fifo_fd_, lines.data(), lines.size()) != static_cast<ssize_t>(lines.size())) {
          return fail(why, "writing the FIFO");
        }
        launch(listing_run(work_, "LIST.FIF"));
        return program_->wait_until([&] { return all_made(); }) ||
               fail(why, "the entries were not made\n" + program_->dump());
      }
      case Phase::line_entry: {
        before_ = record_tree(dir_.path());
        launch(listing_run(work_, ""));
        if (!program_->wait_for_text(13, "Example:")) return fail(why, "no prompt\n" + program_->dump());
        program_->send("list");
        return program_->wait_for_text(14, "list") ||
               fail(why, "typing not echoed\n" + program_->dump());
      }
      case Phase::siren: {
        made_ = {"AAA.TXT", "BBB.TXT"};
        dir_.write("work/LIST", listing_of({"AAA.TXT", "BBB.TXT", "A+B.TXT", "DDD.TXT"}));
        before_ = record_tree(dir_.path());
        PtyOptions o = listing_run(work_, "LIST");
        o.env["ZEROBYTE_TIME_SCALE"] = "1";  // the siren takes its real time
        launch(o);
        return program_->wait_until([&] {
                 return program_->output().find("RED ALERT!!!") != std::string::npos;
               }) ||
               fail(why, "no alarm\n" + program_->dump());
      }
    }
    return false;
  }

  PtyProgram& program() { return *program_; }

  // The files made before the signal are all there, empty; nothing else changed.
  void expect_files_whole() {
    Tree after = record_tree(dir_.path());
    for (const std::string& name : made_) {
      auto it = after.find("work/" + name);
      ASSERT_NE(it, after.end()) << name;
      EXPECT_TRUE(S_ISREG(it->second.mode) && it->second.size == 0) << name;
      after.erase(it);
    }
    EXPECT_EQ(tree_changes(before_, after), "");
  }

 private:
  static bool fail(std::string& why, const std::string& text) {
    why = text;
    return false;
  }
  void launch(PtyOptions o) {
    // A crash signal must not leave a core file among the entries.
    if (!prlimit_.empty()) wrap(o, {prlimit_, "--core=0:0"});
    program_ = std::make_unique<PtyProgram>(o);
  }
  bool all_made() const {
    for (const std::string& name : made_) {
      if (!std::filesystem::exists(work_ + "/" + name)) return false;
    }
    return true;
  }

  TempDir dir_;
  std::string work_;
  std::string prlimit_;
  int fifo_fd_ = -1;
  std::vector<std::string> made_;
  Tree before_;
  std::unique_ptr<PtyProgram> program_;
};

class SignalsE2eTest : public ::testing::TestWithParam<SignalCase> {};

TEST_P(SignalsE2eTest, EndsByTheSignalWithTheTerminalAndFilesAsTheyWere) {
  const SignalCase c = GetParam();
  PhaseRun run;
  std::string why;
  ASSERT_TRUE(run.start(c.phase, why)) << why;
  PtyProgram& p = run.program();
  ASSERT_FALSE(p.exited()) << p.dump();

  p.signal(c.sig);
  const auto status = p.wait_exit();
  ASSERT_TRUE(status.has_value()) << "still running after signal " << c.sig << "\n" << p.dump();
  EXPECT_EQ(*status, 128 + c.sig) << p.dump();
  // A hang-up too, as "kill -HUP" sends it to a terminal that is still there.
  EXPECT_EQ(terminal_left_as_found(p), "") << p.dump();
  run.expect_files_whole();
}

std::vector<SignalCase> all_cases() {
  std::vector<SignalCase> cases;
  for (Phase phase : {Phase::processing, Phase::line_entry, Phase::siren}) {
    for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGSEGV, SIGABRT}) cases.push_back({sig, phase});
  }
  // The other standard signals that end a process: timers, limits, users' own, the
  // rarer crashes. Each goes the same way as SIGTERM.
  for (int sig : {SIGALRM, SIGVTALRM, SIGPROF, SIGUSR1, SIGUSR2, SIGXCPU, SIGSYS, SIGTRAP, SIGPWR, SIGIO,
                  SIGSTKFLT, SIGBUS, SIGFPE, SIGILL}) {
    cases.push_back({sig, Phase::processing});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalsE2eTest, ::testing::ValuesIn(all_cases()),
                         [](const auto& info) {
                           return phase_name(info.param.phase) + sigabbrev_np(info.param.sig);
                         });

// The terminal closing under the program (a window closed, a line dropped) during
// processing: the program ends at once (the restore it writes fails at once) and the
// files it made stay whole.
TEST(SignalsE2eHangUpTest, ClosingTheTerminalDuringProcessingEndsTheProgram) {
  PhaseRun run;
  std::string why;
  ASSERT_TRUE(run.start(Phase::processing, why)) << why;
  PtyProgram& p = run.program();
  p.hang_up();
  const auto status = p.wait_exit();
  ASSERT_TRUE(status.has_value()) << "still running after the hang-up";
  EXPECT_EQ(*status, 128 + SIGHUP);
  run.expect_files_whole();
}

// Where the output breaks into tokens: escape sequences and UTF-8 characters whole.
// Empty when every one is whole, else what is cut and where.
std::string cut_sequences(std::string_view out) {
  std::size_t i = 0;
  while (i < out.size()) {
    const auto c = static_cast<unsigned char>(out[i]);
    const std::size_t start = i++;
    if (c == 0x1B) {
      if (i >= out.size()) return "ESC at the end";
      const auto second = static_cast<unsigned char>(out[i++]);
      if (second == '[') {
        while (i < out.size() && out[i] >= 0x20 && out[i] <= 0x3F) ++i;
        if (i >= out.size()) return "control sequence cut at the end";
        const auto final = static_cast<unsigned char>(out[i++]);
        if (final < 0x40 || final > 0x7E) {
          return "control sequence at " + std::to_string(start) + " cut by byte " + std::to_string(final);
        }
      } else if (second >= 0x20 && second <= 0x2F) {
        if (i >= out.size()) return "designation cut at the end";
        ++i;
      } else if (second < 0x20) {
        return "escape at " + std::to_string(start) + " cut by byte " + std::to_string(second);
      }
    } else if (c >= 0x80) {
      const std::size_t n = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
      if (n == 0) return "stray continuation byte at " + std::to_string(start);
      for (std::size_t k = 0; k < n; ++k, ++i) {
        if (i >= out.size() || (static_cast<unsigned char>(out[i]) & 0xC0) != 0x80) {
          return "character at " + std::to_string(start) + " cut";
        }
      }
    }
  }
  return "";
}

// A signal in the middle of a frame: the terminal takes the output slowly and answers
// nothing, so the program's writes fill the pseudo-terminal and stop anywhere in a
// frame, often inside an escape sequence or a character. The restore first ends what
// was cut, then gives the terminal back.
TEST(SignalsE2eMidFrameTest, TheRestoreEndsTheSequenceThatWasCut) {
  int cut_frames = 0;
  for (int attempt = 0; attempt < 3 && cut_frames == 0; ++attempt) {
    TempDir dir;
    ASSERT_EQ(mkfifo(dir.at("LIST.FIF").c_str(), 0644), 0);
    const int fifo = open(dir.at("LIST.FIF").c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
    ASSERT_GE(fifo, 0);
    PtyOptions o = listing_run(dir.path(), "LIST.FIF");
    o.drain_rate = 4000;
    PtyProgram p(o);
    p.set_answering(false);
    // Entries keep coming, so that frames keep being made while the terminal is full:
    // after the second that a terminal has to answer, for as long again.
    int made = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2500);
    while (std::chrono::steady_clock::now() < until) {
      // Names of block glyphs, three bytes each on the terminal, so that most cuts fall
      // inside a character or a control sequence.
      std::string lines;
      for (int i = 0; i < 20; ++i) {
        lines += listing_line("\xDB\xB2\xB1\xB0\xDB\xDB" + std::to_string(++made % 100), "TXT");
      }
      [[maybe_unused]] const ssize_t n = write(fifo, lines.data(), lines.size());
      p.wait_until([] { return false; }, std::chrono::milliseconds(5));
    }
    p.signal(SIGTERM);
    const auto status = p.wait_exit();
    close(fifo);
    ASSERT_EQ(status, 128 + SIGTERM) << p.dump();
    const std::string& out = p.output();
    EXPECT_EQ(cut_sequences(out), "");
    EXPECT_EQ(terminal_left_as_found(p), "") << p.dump();
    // The teardown begins by ending a synchronized frame and the scrolling region; a
    // signal between frames finds the last one ended.
    const std::size_t teardown = out.rfind("\x1b[?2026l\x1b[r");
    ASSERT_NE(teardown, std::string::npos);
    if (!std::string_view(out).substr(0, teardown).ends_with("\x1b[?2026l")) ++cut_frames;
  }
  EXPECT_GT(cut_frames, 0) << "no signal came in the middle of a frame";
}

// A terminal that takes nothing more (its line stalled, its window frozen) and answers
// nothing: the pseudo-terminal fills up. An ending signal then costs nothing: the restore
// is given up at once, and the program ends by the signal without waiting for room.
TEST(SignalsE2eMidFrameTest, AFullTerminalDoesNotHoldUpTheEnd) {
  for (int sig : {SIGHUP, SIGTERM}) {
    TempDir dir;
    ASSERT_EQ(mkfifo(dir.at("LIST.FIF").c_str(), 0644), 0);
    const int fifo = open(dir.at("LIST.FIF").c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
    ASSERT_GE(fifo, 0);
    PtyProgram p(listing_run(dir.path(), "LIST.FIF"));
    p.set_answering(false);
    int made = 0;
    // Past the second a terminal has to answer, entries keep coming and frames with them.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2000);
    while (std::chrono::steady_clock::now() < until) {
      std::vector<std::string> names;
      for (int i = 0; i < 20; ++i) names.push_back("F" + std::to_string(++made) + ".TXT");
      const std::string lines = listing_of(names);
      [[maybe_unused]] const ssize_t n = write(fifo, lines.data(), lines.size());
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    p.signal(sig);
    EXPECT_EQ(p.wait_exit_unread(std::chrono::seconds(10)), 128 + sig) << strsignal(sig);
    close(fifo);
  }
}

}  // namespace
}  // namespace zb::test
