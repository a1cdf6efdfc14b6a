#pragma once
// The real terminal: shows the text screen model on the process's terminal and gives
// the key reader its input in raw mode. The only place that touches termios and
// writes escape sequences to a device.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <termios.h>

#include "console/text_screen.h"
#include "host/screen_renderer.h"
#include "host/sys_calls.h"

namespace zb {

class Terminal final : public Display {
 public:
  /// The process's terminal: standard output when it is a terminal, else the
  /// controlling terminal (/dev/tty) when there is one, else none (every operation is
  /// then a no-op and the model runs on its own). Touches nothing until start().
  explicit Terminal(SysCalls& sys = system_calls());
  /// Restores the terminal (see restore()).
  ~Terminal() override;
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  /// True when there is a terminal to draw on.
  bool has_device() const { return out_fd_ >= 0; }
  /// The terminal drawn on; -1 when there is none.
  int output_fd() const { return out_fd_; }
  /// True when the terminal drawn on is standard output.
  bool is_stdout() const { return out_is_stdout_; }
  /// True when the keys come from the terminal drawn on (standard input is that
  /// terminal, by its device or as this session's controlling terminal).
  bool input_is_console() const;
  /// The terminal to read keys from: standard input when it is a terminal, else -1.
  /// In raw mode after start(): no echo, no line editing, no signals from keys, no
  /// flow control, no CR/NL translation; VMIN 1, VTIME 0 (poll it before reading).
  int input_fd() const { return in_fd_; }

  /// Raw mode (set with TCSANOW, so type-ahead stays for the key reader), the signal
  /// handlers that restore the terminal, and the mode sequences added so far. Only one
  /// Terminal may be started at a time.
  void start();
  /// Gives the terminal back as it was found: erase of the size note, cursor at the
  /// model's cursor, attributes reset, cursor shown in the user's shape, the added
  /// modes' teardown, the saved termios (TCSAFLUSH). Idempotent; also run at exit().
  void restore();

  /// The documented place for the key reader's terminal modes, e.g. "\x1b[?1036h" /
  /// "\x1b[?1036l" or bracketed paste "\x1b[?2004h" / "\x1b[?2004l": `setup` is written
  /// at start() (at once if already started), `teardown` on every end, signals included,
  /// in the reverse order of adding.
  void add_modes(std::string_view setup, std::string_view teardown);

  /// Redraws everything after a resize (SIGWINCH). The key reader calls it whenever its
  /// wait wakes, as the signal interrupts poll() with EINTR; every present does it too.
  void service();
  /// Readable after each SIGWINCH (a self-pipe), so a key reader's poll() can watch it
  /// beside input_fd(); service() drains it. -1 before start().
  int wake_fd() const { return wake_read_fd_; }

  // Display
  /// A frame at most every frame_interval unless `urgent`; urgent always completes one.
  void present(const TextScreen& screen, bool urgent) override;
  /// Completes the frame, then rings the terminal's bell (BEL).
  void bell() override;
  /// The texts of the end at the model's cursor after a complete frame.
  void write_plain(std::string_view text) override;

  /// Bursts of output are drawn at most this often.
  static constexpr std::chrono::milliseconds frame_interval{16};

 private:
  void send(std::string_view bytes);
  void draw(const TextScreen& screen);
  void check_resize();
  void update_signal_teardown();
  TerminalSize query_size() const;

  SysCalls& sys_;
  int out_fd_ = -1;
  bool owns_out_fd_ = false;
  bool out_is_stdout_ = false;
  int in_fd_ = -1;
  bool in_is_other_tty_ = false;  // the key terminal is not the screen's terminal
  termios out_saved_{};
  termios in_saved_{};
  bool started_ = false;
  bool restored_ = false;
  bool dead_ = false;  // a write failed: the terminal has gone
  int wake_read_fd_ = -1;
  int wake_write_fd_ = -1;
  ScreenRenderer renderer_;
  const TextScreen* last_screen_ = nullptr;
  std::uint64_t drawn_generation_ = 0;
  bool pending_ = false;
  std::chrono::nanoseconds last_frame_{};  // CLOCK_MONOTONIC_COARSE
  std::string setups_;
  std::string teardowns_;
};

}  // namespace zb
