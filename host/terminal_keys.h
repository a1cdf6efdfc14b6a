#pragma once
// The two real key sources: the keys of the terminal the screen is on, and the bytes
// of a standard input that is a file, a pipe or another device.

#include <chrono>
#include <deque>
#include <functional>
#include <string>
#include <string_view>

#include "console/clock.h"
#include "console/key_source.h"
#include "host/key_decoder.h"
#include "host/sys_calls.h"

namespace zb {

/// How long the rest of an escape sequence may take to arrive before the bytes so far
/// are taken as they are (a lone ESC as the Esc key).
inline constexpr std::chrono::milliseconds escape_wait{40};

/// Terminal modes the key reader needs while the program runs, and their undoing at
/// every end. Alt sends ESC before the key instead of setting the 8th bit (xterm's
/// "meta sends escape"); pasted text comes between ESC [ 200~ and ESC [ 201~, so it is
/// typed as characters and never taken as keys (bracketed paste).
inline constexpr std::string_view key_modes_setup = "\x1b[?1036h\x1b[?2004h";
inline constexpr std::string_view key_modes_teardown = "\x1b[?2004l\x1b[?1036l";

/// The keys of a terminal in raw mode, read from `fd` (the caller sets the modes).
/// Keys typed before the first read, even before the program started, come first and in
/// order. Never changes the descriptor's flags: it asks poll(2) before every read.
class TerminalKeys final : public KeySource {
 public:
  TerminalKeys(int fd, Clock& clock, Clock::duration wait_for_rest = escape_wait,
               SysCalls& sys = system_calls());

  /// While wait() blocks it also watches `fd` (a self-pipe made readable by a signal,
  /// such as the screen's resize); `on_wake` runs whenever that fd is readable or a
  /// signal interrupts the wait, and must drain it.
  void set_wake(int fd, std::function<void()> on_wake) {
    wake_fd_ = fd;
    on_wake_ = std::move(on_wake);
  }

  bool redirected() const override { return false; }
  std::optional<KeyEvent> poll() override;
  /// nullopt only when the terminal has gone (hang-up or a read error).
  std::optional<KeyEvent> wait() override;
  void discard_typeahead() override;
  bool take_waiting(std::uint8_t ch) override;
  /// The terminal sends UTF-8, which the decoder made code page 437: back to UTF-8.
  std::string host_spelling(std::string_view typed) const override;

 private:
  /// Blocks until input, a wake or `timeout_ms` (-1: no limit).
  void block(int timeout_ms);
  /// Waits up to `timeout_ms` (-1: without limit) for input, then reads all that is
  /// there and decodes it.
  void take_input(int timeout_ms);
  void decode();
  std::optional<KeyEvent> next();

  int fd_;
  Clock& clock_;
  Clock::duration wait_for_rest_;
  SysCalls& sys_;
  KeyDecoder decoder_;
  std::deque<KeyEvent> events_;
  bool partial_ = false;            // the decoder holds the start of a sequence
  Clock::duration partial_since_{};  // when that start was first seen
  bool closed_ = false;
  int wake_fd_ = -1;
  std::function<void()> on_wake_;
};

/// The bytes of a redirected standard input, each the character code of one event
/// (byte 0 included, as character 0). poll() gives a byte only when one can be read
/// at once; after the end of the input both poll() and wait() give nullopt.
class RedirectedKeys final : public KeySource {
 public:
  explicit RedirectedKeys(int fd, SysCalls& sys = system_calls()) : fd_(fd), sys_(sys) {}

  bool redirected() const override { return true; }
  std::optional<KeyEvent> poll() override;
  std::optional<KeyEvent> wait() override;
  /// Nothing: the bytes are the input's data, not keys typed ahead.
  void discard_typeahead() override {}
  bool take_waiting(std::uint8_t ch) override;
  /// The bytes are the input's own: they are the host's spelling already.
  std::string host_spelling(std::string_view typed) const override { return std::string(typed); }

 private:
  /// Reads once (after poll(2) says it would not wait, unless `block`).
  void fill(bool block);

  int fd_;
  SysCalls& sys_;
  std::string buffer_;
  std::size_t next_ = 0;
  bool ended_ = false;
};

}  // namespace zb
