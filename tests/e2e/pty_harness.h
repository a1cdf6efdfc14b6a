#pragma once
// Runs the real program in a pseudo-terminal and reads what a person would see
// through libvterm, a terminal emulator in memory.

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace zb::e2e {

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
};

/// One cell as the emulator holds it. Colours are ANSI palette indexes (0-15), or -1
/// for the terminal's default colour.
struct ScreenCell {
  char32_t ch = U' ';
  int fg = -1;
  int bg = -1;
  bool blink = false;
  bool bold = false;
  bool reverse = false;
  /// The cell's character in UTF-8.
  std::string utf8() const;
  /// The PC colour numbers (bits 0 and 2 swapped back); -1 stays -1.
  int pc_fg() const;
  int pc_bg() const;
};

/// libvterm's cursor shapes.
enum class TermCursorShape { block = 1, underline = 2, bar = 3 };

/// A terminal emulator in memory (libvterm) with the queries the tests make.
class VtScreen {
 public:
  VtScreen(int rows, int cols);
  ~VtScreen();
  VtScreen(const VtScreen&) = delete;
  VtScreen& operator=(const VtScreen&) = delete;

  /// Takes in terminal output.
  void feed(std::string_view bytes);
  /// Where the emulator's answers to queries go (a terminal's keyboard side).
  void on_reply(std::function<void(std::string_view)> reply) { reply_ = std::move(reply); }
  void resize(int rows, int cols);

  int rows() const { return rows_; }
  int cols() const { return cols_; }
  ScreenCell cell(int row, int col) const;
  /// Row `row` in UTF-8, trailing blanks included (one character per column).
  std::string row_text(int row) const;
  bool contains(std::string_view utf8) const;
  /// Every row, numbered, and the cursor, for failure messages.
  std::string dump() const;
  int cursor_row() const;
  int cursor_col() const;
  bool cursor_visible() const { return cursor_visible_; }
  TermCursorShape cursor_shape() const { return cursor_shape_; }
  bool alternate_screen_used() const { return alt_screen_seen_; }
  int bells() const { return bells_; }
  /// Lines that scrolled off the top of the terminal.
  int lines_scrolled_off() const { return scrolled_off_; }

 private:
  friend struct VtermCallbacks;
  int rows_;
  int cols_;
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  std::function<void(std::string_view)> reply_;
  bool cursor_visible_ = true;
  TermCursorShape cursor_shape_ = TermCursorShape::block;
  bool alt_screen_seen_ = false;
  int bells_ = 0;
  int scrolled_off_ = 0;
};

/// Replays `output` into a fresh 80x25 emulator one synchronized frame at a time and
/// returns it at the end of the first frame after which `done` holds (nullptr if none
/// does). Every frame the program completed can be looked at this way, however fast
/// the program went on from it.
std::unique_ptr<VtScreen> first_frame_where(std::string_view output,
                                            const std::function<bool(const VtScreen&)>& done,
                                            int rows = 25, int cols = 80);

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

  /// Takes output in until `done` holds (true) or the timeout passes (false).
  bool wait_until(const std::function<bool()>& done,
                  std::chrono::milliseconds timeout = default_timeout);
  /// Waits until row `row` (1-based) contains `utf8`.
  bool wait_for_text(int row, std::string_view utf8,
                     std::chrono::milliseconds timeout = default_timeout);
  /// Waits until any row contains `utf8`.
  bool wait_for_text(std::string_view utf8, std::chrono::milliseconds timeout = default_timeout);
  /// Takes in whatever output is there, without waiting.
  void pump();

  /// Waits for the program to end, taking in all its output; the exit status, or
  /// 128 + the signal number when a signal ended it; nullopt on timeout.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout = default_timeout);
  bool exited() const { return exit_status_.has_value(); }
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

  int master_ = -1;
  int slave_ = -1;  // kept open so output written before the end can still be read
  pid_t pid_ = -1;
  std::unique_ptr<VtScreen> vt_;
  std::string output_;
  std::optional<int> exit_status_;
  termios initial_modes_{};
  bool hung_up_ = false;
};

/// Runs the program with no terminal at all (a new session, standard input from
/// /dev/null, standard output and error to `output_file`) and waits for its end; the
/// exit status, or 128 + the signal number.
int run_without_terminal(const PtyOptions& options, const std::string& output_file);

/// A temporary directory, removed with everything in it at the end of the test.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }
  /// Writes `content` to the file `name` inside the directory; returns its path.
  std::string write(const std::string& name, std::string_view content) const;

 private:
  std::string path_;
};

/// A directory listing line as the listing's columns expect: name in columns 1-8,
/// extension in 10-12, then size, date and time.
std::string listing_line(std::string_view name, std::string_view ext);

}  // namespace zb::e2e
