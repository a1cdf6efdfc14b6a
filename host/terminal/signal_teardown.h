#pragma once
// The terminal given back when a signal ends or stops the program, and taken again when
// it continues. Everything a handler needs is prepared in advance, where an
// async-signal-safe handler can reach it; the handlers call the kernel directly (see
// sys_calls.h) and never touch a key reader, whose state the interrupted thread may hold.
//
// Ending signals are handled in place rather than passed to a thread of their own that
// sigwait()s for them: a crash must be handled where it happens anyway, and a handler
// that gives the terminal back at once still works when the thread that would run the
// normal end is the one stuck (in a write, in the work). The other threads of the
// program block every handled signal (start_quiet_thread), so the handlers run on the
// session's thread only.

#include <termios.h>

#include <cstdint>
#include <signal.h>
#include <string_view>

namespace zb {

/// The terminal's modes as found and as set, for the handlers to give back and set again.
struct HeldModes {
  /// The screen's terminal; -1 when there is none (the keys' terminal alone is raw).
  int out_fd = -1;
  /// out_fd was opened without blocking, so a write there never waits.
  bool out_nonblocking = false;
  termios out_found{};
  termios out_raw{};
  /// The keys' terminal when it is another one than out_fd (or the only one), else -1.
  int in_fd = -1;
  termios in_found{};
  termios in_raw{};
  /// A descriptor of the screen's terminal to read its answers from without blocking,
  /// so that none still on its way at an ending signal reaches the shell; -1 for none.
  int answers_fd = -1;
};

namespace signal_teardown {

/// The longest an ending signal waits for an answer the program asked for: a device
/// attributes answer is about 12 bytes, 400 ms at 300 baud.
inline constexpr int answer_wait_ms = 500;

/// Ignores, for good, the signals that stand for a failure the program reports where it
/// occurs: SIGPIPE (a closed standard output ends nothing) and SIGXFSZ (a write past
/// the file size limit fails with EFBIG instead). Run first, before anything is opened.
void ignore_reported_failures();

/// Installs the handlers (once; an ending signal the program was started to ignore
/// stays ignored) and makes `modes` the ones they give back: every standard signal
/// whose default action ends the process gives the terminal back, then ends it as that
/// signal does. The handlers act until stop().
void start(const HeldModes& modes);
/// The bytes an ending or stopping signal writes before the modes are given back
/// (at most 2 KiB): the display's teardown, prepared whenever it changes.
void set_teardown(std::string_view bytes);
/// A descriptor written to (one byte) when a resize or a continue wants a redraw; -1: none.
void set_wake_fd(int fd);
/// Answers asked for and not yet come, as the display counts them, and one come.
void set_answers_awaited(std::uint32_t n);
void answer_came();
/// The handlers no longer act, and the actions found at start() are put back.
void stop();

/// True once after the terminal was resized.
bool take_resized();
/// True once after the program was stopped and continued: the terminal's modes were
/// set again, its contents may have been changed by the shell meanwhile.
bool take_continued();
/// True while a continue waits to be taken: a write of the frame cut by the stop is
/// not to go on.
bool continued_pending();

}  // namespace signal_teardown

/// Blocks the handled signals on the calling thread for the life of the object.
class SignalsBlocked {
 public:
  SignalsBlocked();
  ~SignalsBlocked();
  SignalsBlocked(const SignalsBlocked&) = delete;
  SignalsBlocked& operator=(const SignalsBlocked&) = delete;

 private:
  sigset_t old_;
};

/// The terminal's writes, held for one write at a time by the thread that writes, and
/// by a handler while the program is stopped or ending; waits while a handler holds them.
class WritesHeld {
 public:
  WritesHeld();
  ~WritesHeld();
  WritesHeld(const WritesHeld&) = delete;
  WritesHeld& operator=(const WritesHeld&) = delete;
  /// What a signal must send first to end the escape sequence or character that the
  /// last write cut (at most 64 bytes; "" when none was cut).
  void set_completion(std::string_view rest);
};

}  // namespace zb
