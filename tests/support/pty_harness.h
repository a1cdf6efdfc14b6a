#pragma once
// Runs the real program in a pseudo-terminal and reads what a person would see
// through libvterm, a terminal emulator in memory.

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/vt_screen.h"

namespace zb::test {

using namespace std::chrono_literals;

/// How long a wait may take before it gives up; generous, as sanitizer builds on a
/// loaded machine are slow. A passing test never waits this long.
inline constexpr std::chrono::milliseconds default_timeout = 20s;

/// The program built with the tests.
const char* program_path();

struct PtyOptions {
  std::vector<std::string> args;  // after the program name
  std::string cwd;                // empty: the test's own
  /// Set on top of a small base environment (PATH, HOME, TERM=xterm-256color,
  /// LANG=C.UTF-8, ZEROBYTE_TIME_SCALE=0, ZEROBYTE_SOUND=none). An empty value
  /// removes the variable.
  std::map<std::string, std::string> env;
  int rows = 25;
  int cols = 80;
  /// The program path; empty for program_path().
  std::string program;
  /// Non-empty: standard output goes to this file instead of the terminal (which
  /// stays the controlling terminal and standard input).
  std::string stdout_file;
  /// Standard input from this file instead of the terminal (which stays the
  /// controlling terminal); for run_without_terminal, "" is /dev/null.
  std::string stdin_file;
  /// Non-negative: standard input is this descriptor (a pipe, say) instead.
  int stdin_fd = -1;
  /// Non-negative: standard output is this descriptor (a pipe, say) instead.
  int stdout_fd = -1;
  /// Descriptors the program starts with closed (0 for a shell's "<&-").
  std::vector<int> closed;
  /// Above 0: the terminal takes the program's output at no more than this many bytes
  /// a second, as over a slow line; what the program writes meanwhile waits in the
  /// pseudo-terminal.
  long drain_rate = 0;
  /// Above 0: each answer of the emulator goes back this long after its question was
  /// taken in, as over a link with that latency.
  std::chrono::milliseconds answer_delay{0};
  /// Above 0: an answer goes back one byte at a time, this long apart, as over a slow
  /// line (8 ms a byte at 1,200 baud).
  std::chrono::milliseconds answer_byte_gap{0};
  /// Non-empty: the emulator answers the device attributes question with these bytes,
  /// as another terminal does.
  std::string attributes_answer;
};

/// The program on its own pseudo-terminal. Every query reads the emulator's screen as
/// of the last time output was taken in; the waits take output in while they wait.
class PtyProgram {
 public:
  explicit PtyProgram(PtyOptions options);
  ~PtyProgram();  // kills the program if it still runs
  PtyProgram(const PtyProgram&) = delete;
  PtyProgram& operator=(const PtyProgram&) = delete;

  /// Types bytes on the terminal's keyboard.
  void send(std::string_view bytes);
  /// Whether the emulator answers the program's questions (device attributes) at
  /// once, as every terminal does unless told here. While it does not, its answers are
  /// held back, and given when it answers again.
  void set_answering(bool on);
  /// Questions the emulator has answered so far (or begun to, when its answers are late).
  int answered() const { return answered_; }
  /// True while bytes of a late answer are still to go back.
  bool answers_due() const { return !answer_bytes_.empty(); }
  /// Bytes typed on the terminal that nobody has read: what a shell would read next.
  int input_waiting() const;

  /// Takes output in until `done` holds (true) or the timeout passes (false).
  bool wait_until(const std::function<bool()>& done,
                  std::chrono::milliseconds timeout = default_timeout);
  /// Waits until row `row` (1-based) contains `utf8`.
  bool wait_for_text(int row, std::string_view utf8,
                     std::chrono::milliseconds timeout = default_timeout);
  /// Waits until any row contains `utf8`.
  bool wait_for_text(std::string_view utf8, std::chrono::milliseconds timeout = default_timeout);
  /// Takes in whatever output is there, without waiting (as much as the drain rate
  /// allows).
  void pump();

  /// Waits for the program to end, taking in all its output; the exit status, or
  /// 128 + the signal number when a signal ended it; nullopt on timeout.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout = default_timeout);
  bool exited() const { return exit_status_.has_value(); }
  /// wait_exit without taking any output in: the terminal stays as full as the program
  /// left it.
  std::optional<int> wait_exit_unread(std::chrono::milliseconds timeout = default_timeout);
  /// True while the program is stopped (by SIGSTOP or SIGTSTP), from /proc.
  bool stopped() const;
  /// True while the program's main thread sleeps in poll(), as a key reader does when
  /// it waits for a key (from /proc). Wait for this before typing a key that the
  /// program would otherwise drop as type-ahead (the end prompt discards what came
  /// before it).
  bool waiting_in_poll() const;

  /// The screen, rows and columns from 1, as the terminal shows it now.
  const VtScreen& screen() const { return *vt_; }
  int rows() const { return vt_->rows(); }
  int cols() const { return vt_->cols(); }
  ScreenCell cell(int row, int col) const { return vt_->cell(row, col); }
  std::string row_text(int row) const { return vt_->row_text(row); }
  /// True when the rows from `from_row` down show nothing but blanks.
  bool blank(int from_row = 1) const;
  std::string dump() const { return vt_->dump(); }
  int cursor_row() const { return vt_->cursor_row(); }
  int cursor_col() const { return vt_->cursor_col(); }
  bool cursor_visible() const { return vt_->cursor_visible(); }

  /// Every byte the program wrote to the terminal.
  const std::string& output() const { return output_; }
  std::size_t bytes_received() const { return output_.size(); }

  /// The terminal's modes (termios) as the program has left them.
  termios terminal_modes() const;
  /// The modes the terminal had before the program started.
  const termios& initial_modes() const { return initial_modes_; }

  /// Resizes the terminal (the program gets SIGWINCH) and the emulator.
  void resize(int rows, int cols);
  /// Sends a signal to the program.
  void signal(int sig);
  /// Closes the terminal as a vanishing terminal window does (the program gets SIGHUP).
  void hang_up();
  pid_t pid() const { return pid_; }

 private:
  void reap(bool block);
  /// Sends the bytes of late answers whose time has come.
  void send_due_answers();

  int master_ = -1;
  int slave_ = -1;  // kept open so output written before the end can still be read
  pid_t pid_ = -1;
  std::unique_ptr<VtScreen> vt_;
  std::string output_;
  std::optional<int> exit_status_;
  termios initial_modes_{};
  bool hung_up_ = false;
  bool answering_ = true;
  std::string held_answers_;
  int held_ = 0;
  int answered_ = 0;
  std::chrono::milliseconds answer_delay_{0};
  std::chrono::milliseconds answer_byte_gap_{0};
  std::deque<std::pair<std::chrono::steady_clock::time_point, char>> answer_bytes_;
  long drain_rate_ = 0;
  double drain_credit_ = 0;
  std::chrono::steady_clock::time_point drained_at_{};
};

/// Runs the program with no terminal at all (a new session, standard input from
/// options.stdin_file or /dev/null, standard output and error to `output_file`) and
/// waits for its end; the exit status, or 128 + the signal number.
int run_without_terminal(const PtyOptions& options, const std::string& output_file);

}  // namespace zb::test
