#pragma once
// The process's terminal as a device: which descriptors reach it, its modes, its
// writes and its size. The displays draw through it; it knows nothing of them.

#include <termios.h>

#include <atomic>
#include <cstddef>
#include <string_view>

#include "console/clock.h"
#include "host/terminal/glyphs.h"
#include "host/terminal/terminal_protocol.h"
#include "host/common/sys_calls.h"

namespace zb {

/// Where the keys are read: standard input when it is a terminal, or the controlling
/// terminal (/dev/tty) when standard input holds the listing.
enum class KeysFrom { standard_input, controlling_terminal };

/// Every call goes through `sys`; every wait is bounded on `clock` by a deadline the
/// caller gives (Clock::duration::max() for none).
class TerminalDevice {
 public:
  /// The process's terminal: standard output when it is a terminal, else the
  /// controlling terminal (/dev/tty) when there is one, else none. The screen is written
  /// through a descriptor of its own, opened anew on that terminal without blocking, so
  /// that the standard descriptors the shell shares keep their flags. Its kind is
  /// `kind`, as TERM and the locale give it. The keys come from where `keys` says.
  /// Touches no mode until take().
  TerminalDevice(Clock& clock, TerminalKind kind, KeysFrom keys = KeysFrom::standard_input,
                 SysCalls& sys = system_calls());
  /// Whether such a device would find any terminal at all, to draw on or to read keys
  /// from (no: under cron, or setsid with every stream redirected). Touches nothing.
  static bool any_terminal(KeysFrom keys, SysCalls& sys = system_calls());
  /// A terminal the caller opened without blocking, for reading and writing: the screen,
  /// the keys and the answers all at once. It stays the caller's to close.
  TerminalDevice(int fd, TerminalKind kind, Clock& clock, SysCalls& sys);
  /// Gives the modes back (see give_back()) and closes what it opened.
  ~TerminalDevice();
  TerminalDevice(const TerminalDevice&) = delete;
  TerminalDevice& operator=(const TerminalDevice&) = delete;

  const TerminalKind& kind() const { return kind_; }
  /// True when there is a terminal to draw on.
  bool has_screen() const { return out_fd_ >= 0; }
  /// True when the terminal drawn on is standard output.
  bool is_stdout() const { return out_is_stdout_; }
  /// True when the keys come from the terminal drawn on (standard input is that
  /// terminal, by its device or as this session's controlling terminal).
  bool input_is_console() const;
  /// The terminal to read keys from (see KeysFrom), else -1. In raw mode after take(),
  /// whether or not the screen is drawn on it.
  int input_fd() const { return in_fd_; }
  /// The screen's descriptor, to poll for room; -1 when there is no screen.
  int screen_fd() const { return out_fd_; }
  /// The screen's descriptor when it reads too (without blocking), for the terminal's
  /// answers when the keys come from elsewhere; else -1.
  int answers_fd() const { return out_readable_ ? out_fd_ : -1; }
  /// True when a write never blocks (the descriptor was opened anew).
  bool writes_without_blocking() const { return out_nonblocking_; }
  /// The size the terminal reports, or 80x25 when it reports none.
  TerminalSize size() const;

  /// Raw mode on the screen's terminal and on the keys' terminal (TCSANOW, so that
  /// type-ahead stays): no echo, no line editing, no signals from keys, no flow control,
  /// no CR/NL translation but `line_feed_is_enter` (LF read as CR, for the line an
  /// editor's buffer sends); VMIN 1, VTIME 0. The modes found are kept for
  /// give_back() and the signal teardown is started with them. False when no
  /// terminal's modes could be read.
  bool take(bool line_feed_is_enter);

  /// Writes bytes[from..] as far as the terminal takes it now and returns the new
  /// `from`: unchanged when it took nothing (no room, or a stop's frame dropped). A
  /// failure other than EAGAIN means the terminal has gone: gone() from then on, and
  /// no write is tried again.
  std::size_t write_some(std::string_view bytes, std::size_t from);
  /// Writes all of `bytes`, waiting for room until `until`; false when the terminal
  /// has gone, the time has passed or a stop dropped the frame.
  bool write_all(std::string_view bytes, Clock::duration until);
  /// True once a write or a wait has found the terminal gone (a hang-up, EIO).
  bool gone() const { return gone_.load(); }
  /// Notes what a poll of screen_fd() found: a hang-up or an error means gone.
  void note_poll(short revents);

  /// The modes as they were found: after the output has drained (TCSADRAIN) when it
  /// drains within drain_wait, else at once (TCSANOW). The input queue is kept, so
  /// that keys typed during the end reach the shell (a signal's end drops them). The
  /// signal teardown stops. Idempotent.
  void give_back();

  /// How long give_back() waits for a line to send what was written: a stalled line
  /// would keep TCSAFLUSH waiting for ever.
  static constexpr std::chrono::milliseconds drain_wait{1000};

  Clock& clock() const { return clock_; }
  SysCalls& sys() const { return sys_; }

 private:
  void give_back_one(int fd, const termios& found, bool drain, Clock::duration until);


  Clock& clock_;
  SysCalls& sys_;
  TerminalKind kind_;
  int out_fd_ = -1;
  bool owns_out_fd_ = false;
  bool out_nonblocking_ = false;  // opened anew with O_NONBLOCK
  bool out_readable_ = false;     // and for reading too
  bool out_is_stdout_ = false;
  int in_fd_ = -1;
  bool owns_in_fd_ = false;       // opened here (/dev/tty), not standard input
  bool in_is_other_tty_ = false;  // the key terminal is not the screen's terminal
  bool in_taken_ = false;         // its modes are set apart from the screen's
  termios out_found_{};
  termios in_found_{};
  bool taken_ = false;
  std::atomic<bool> gone_ = false;
};

/// Milliseconds from now on `clock` until `until`, for poll(2): -1 for no deadline,
/// 0 once it has passed, at most a minute.
int ms_until(const Clock& clock, Clock::duration until);

}  // namespace zb
