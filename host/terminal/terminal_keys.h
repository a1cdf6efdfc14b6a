#pragma once
// The two real key sources: the keys of the terminal the screen is on, and the bytes
// of a standard input that is a file, a pipe or another device.

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "console/clock.h"
#include "console/key_source.h"
#include "host/terminal/key_decoder.h"
#include "host/common/sys_calls.h"

namespace zb {

/// How long the rest of an escape sequence may take to arrive before the bytes so far
/// are taken as they are (a lone ESC as the Esc key).
inline constexpr std::chrono::milliseconds escape_wait{40};
/// How long the rest of what may be the terminal's answer may take from its ESC on,
/// while an answer is awaited: about 20 bytes, each 33 ms at 300 baud.
inline constexpr std::chrono::milliseconds answer_rest_wait{1000};

/// Terminal modes the key reader needs while the program runs, and their undoing at
/// every end. Alt sends ESC before the key instead of setting the 8th bit (xterm's
/// "meta sends escape"); pasted text comes between ESC [ 200~ and ESC [ 201~, so it is
/// typed as characters and never taken as keys (bracketed paste).
inline constexpr std::string_view key_modes_setup = "\x1b[?1036h\x1b[?2004h";
inline constexpr std::string_view key_modes_teardown = "\x1b[?2004l\x1b[?1036l";

/// The keys of a terminal in raw mode, read from `fd` (the caller sets the modes).
/// Keys typed before the first read, even before the program started, come first and in
/// order. Never changes the descriptor's flags: it asks poll(2) before every read.
/// The terminal's answers to the screen's questions come in among the keys; they are
/// taken out and told to the answer handler. Safe to share between the session's thread,
/// which takes the keys, and the screen's thread, which reads the answers through pump()
/// while the session is busy elsewhere.
class TerminalKeys final : public KeySource {
 public:
  TerminalKeys(int fd, Clock& clock, Clock::duration wait_for_rest = escape_wait,
               SysCalls& sys = system_calls());
  ~TerminalKeys() override;
  TerminalKeys(const TerminalKeys&) = delete;
  TerminalKeys& operator=(const TerminalKeys&) = delete;

  /// Runs once for every answer of the terminal read, on whichever thread read it, with
  /// no lock of this reader held. Set before the reader is shared.
  void set_answer_handler(std::function<void()> on_answer) { on_answer_ = std::move(on_answer); }
  /// The descriptor read.
  int fd() const { return fd_; }
  /// How many answers the screen has asked for and still awaits: while any is, bytes
  /// that may be the start of one wait answer_rest_wait for the rest instead of
  /// `wait_for_rest`, so that a slow line never splits an answer into keys. Each answer
  /// read counts one less. Any thread.
  void await_answers(std::uint32_t n) { awaited_ = n; }

  bool redirected() const override { return false; }
  std::optional<KeyEvent> poll() override;
  /// nullopt only when the terminal has gone (hang-up or a read error).
  std::optional<KeyEvent> wait() override;
  void discard_typeahead() override;
  bool take_waiting(std::uint8_t ch) override;
  /// Reads what is there without waiting, from another thread than the session's: the
  /// keys wait for poll() and wait(), which is woken if it waits; the answers go to the
  /// handler.
  void pump();

 private:
  /// Blocks until input, a pump that took keys, or `timeout_ms` (-1: no limit).
  void block(int timeout_ms);
  /// Reads all that is there without waiting and decodes it. Under the lock.
  void take_input();
  void decode();
  std::optional<KeyEvent> next();
  /// Tells the handler of the answers taken since the last call; not under the lock.
  void tell_answers();
  /// How long the bytes held now may wait for the rest of their sequence.
  Clock::duration rest_wait() const;

  int fd_;
  Clock& clock_;
  Clock::duration wait_for_rest_;
  SysCalls& sys_;
  std::function<void()> on_answer_;
  std::atomic<std::uint32_t> awaited_ = 0;
  // Readable after a pump took keys, so that a wait() in poll() wakes for them.
  int notify_read_ = -1;
  int notify_write_ = -1;

  std::mutex mutex_;  // everything below
  KeyDecoder decoder_;
  std::deque<KeyEvent> events_;
  bool partial_ = false;            // the decoder holds the start of a sequence
  Clock::duration partial_since_{};  // when that start was first seen
  bool closed_ = false;
  std::size_t answers_ = 0;  // read, not yet told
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
  bool ended() const override { return ended_ && next_ == buffer_.size(); }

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
