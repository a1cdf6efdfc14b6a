#pragma once
// The real terminal: shows the text screen model on the process's terminal and gives
// the key reader its input in raw mode. The only place that touches termios and
// writes escape sequences to a device.
//
// The screen is drawn by a thread of its own, the screen's thread, so that the work
// never waits for the terminal and a long file operation never leaves the screen stale:
// it builds a frame of the model's latest state when the terminal has taken the last
// one, and writes it as the terminal takes it, never blocking on the descriptor.
//
// What is drawn follows the terminal's kind (TERM and the locale, see glyphs.h). A
// "dumb" terminal gets no escape sequence at all: instead of frames, each line of the
// screen as it is finished, in plain text, written as the terminal takes it.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <termios.h>
#include <thread>

#include "console/text_screen.h"
#include "host/glyphs.h"
#include "host/real_clock.h"
#include "host/screen_renderer.h"
#include "host/sys_calls.h"
#include "host/terminal_keys.h"

namespace zb {

class Terminal final : public Display {
 public:
  /// The process's terminal: standard output when it is a terminal, else the
  /// controlling terminal (/dev/tty) when there is one, else none (every operation is
  /// then a no-op and the model runs on its own). The screen is written through a
  /// descriptor of its own, opened anew on that terminal without blocking, so that the
  /// standard descriptors the shell shares keep their flags. Touches nothing until
  /// start().
  explicit Terminal(SysCalls& sys = system_calls());
  /// Restores the terminal (see restore()).
  ~Terminal() override;
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  /// True when there is a terminal to draw on.
  bool has_device() const { return out_fd_ >= 0; }
  /// True when the terminal drawn on is standard output.
  bool is_stdout() const { return out_is_stdout_; }
  /// True when the keys come from the terminal drawn on (standard input is that
  /// terminal, by its device or as this session's controlling terminal).
  bool input_is_console() const;
  /// The terminal to read keys from: standard input when it is a terminal, else -1.
  /// In raw mode after start(): no echo, no line editing, no signals from keys, no
  /// flow control, no CR/NL translation; VMIN 1, VTIME 0 (poll it before reading). A
  /// dumb terminal keeps its echo as found, and its LF reads as CR (Enter).
  int input_fd() const { return in_fd_; }

  /// The key reader of input_fd() when the keys come from the terminal drawn on
  /// (input_is_console()): the terminal's answers come in among the keys, so the
  /// screen's thread reads them through it while the session is busy. It must outlive
  /// restore(). Without one the terminal reads its answers itself, and drops whatever
  /// else is typed on it. Call before start().
  void share_input(TerminalKeys* keys);

  /// Raw mode (set with TCSANOW, so type-ahead stays for the key reader), the signal
  /// handlers that restore the terminal, the mode sequences added so far, the first
  /// question to the terminal, and the screen's thread. Only one Terminal may be
  /// started at a time.
  void start();
  /// Draws the model's last state, then gives the terminal back as it was found:
  /// erase of the size note, cursor at the model's cursor, attributes reset, cursor
  /// shown in the user's shape, the added modes' teardown, the saved termios
  /// (TCSAFLUSH), after the answers still due (for a short while at most), so that none
  /// reaches the shell. Idempotent; also run at exit().
  void restore();

  /// The documented place for the key reader's terminal modes, e.g. "\x1b[?1036h" /
  /// "\x1b[?1036l" or bracketed paste "\x1b[?2004h" / "\x1b[?2004l": `setup` is written
  /// at start(), `teardown` on every end, signals included, in the reverse order of
  /// adding. Call before start().
  void add_modes(std::string_view setup, std::string_view teardown);

  // Display
  /// Not urgent: returns at once; the screen's thread draws the change when it may
  /// (frame_interval after the last frame, once the terminal has shown that one).
  /// Urgent: returns once a frame of the model as it is now has been written whole.
  void present(const TextScreen& screen, bool urgent) override;
  /// On a dumb terminal: the line's text, plain.
  void line_finished(const TextScreen& screen, Row row) override;
  /// Completes the frame, then rings the terminal's bell (BEL).
  void bell() override;
  /// The texts of the end at the model's cursor after a complete frame; returns once
  /// they are written.
  void write_plain(std::string_view text) override;

  /// Bursts of output are drawn at most this often.
  static constexpr std::chrono::milliseconds frame_interval{16};
  /// How long the terminal may take to answer before it counts as one that does not:
  /// its frames are then sent as it takes them, and its answers no longer waited for.
  static constexpr std::chrono::milliseconds first_answer_wait{1000};
  /// How long a terminal that has answered before may take to answer for a frame
  /// before the next frame goes anyway (an answer lost, a link that stalled).
  static constexpr std::chrono::milliseconds later_answer_wait{5000};

 private:
  using Time = std::chrono::steady_clock::time_point;
  /// What the session asked for and waits on.
  enum class Ask { frame, bell, plain };

  void screen_thread();
  /// One step of the screen's thread, under `lock`: bytes on their way, the session's
  /// request, a frame. False when there is nothing to do until the terminal has room
  /// (`want_room`), it answers (`want_answer`), `until` comes or something changes.
  bool serve(std::unique_lock<std::mutex>& lock, Time& until, bool& want_room, bool& want_answer);
  /// Appends to out_ a frame of the model's latest state (nothing when nothing
  /// changed); `question`: the terminal is asked to answer once it has shown it.
  void build_frame(bool question);
  /// Waits until the screen's thread has served an urgent request.
  void request(Ask ask, std::string_view text);
  /// Writes out_ as far as the terminal takes it now; false when it took nothing more.
  bool write_some();
  /// Writes out_ whole, waiting for room as needed; false when the terminal has gone.
  bool write_all();
  /// Whether a frame that is not urgent may go now; gives up on late answers.
  bool frame_may_go(Time now);
  void on_answer();
  void wake();
  void send_now(std::string_view bytes);
  void check_signals();
  void update_signal_teardown();
  void wait_for_answers();
  TerminalSize query_size() const;
  /// A dumb terminal's account: the text of row `row` from the column it was written to.
  void account(const TextScreen& screen, Row row, Column to);

  SysCalls& sys_;
  TerminalKind kind_;
  bool dumb_ = false;
  // A dumb terminal's account: the row written from, and how far (0: nothing yet).
  int account_row_ = 0;
  int account_col_ = 0;
  int out_fd_ = -1;
  bool owns_out_fd_ = false;
  bool out_nonblocking_ = false;  // opened anew with O_NONBLOCK
  bool out_readable_ = false;     // and for reading too, for the terminal's answers
  bool out_is_stdout_ = false;
  int in_fd_ = -1;
  bool in_is_other_tty_ = false;  // the key terminal is not the screen's terminal
  termios out_saved_{};
  termios in_saved_{};
  bool started_ = false;
  bool restored_ = false;
  int wake_read_fd_ = -1;
  int wake_write_fd_ = -1;
  std::string setups_;
  std::string teardowns_;
  TerminalKeys* answers_from_ = nullptr;    // the shared key reader, or own_keys_
  RealClock own_keys_clock_;
  std::unique_ptr<TerminalKeys> own_keys_;  // reads the answers when nobody else does

  // Between the session's thread and the screen's thread, under mutex_.
  std::mutex mutex_;
  std::condition_variable served_;
  std::atomic<const TextScreen*> screen_ = nullptr;
  std::uint64_t asks_ = 0;    // urgent requests made
  std::uint64_t served_count_ = 0;  // and served
  Ask ask_ = Ask::frame;
  std::string ask_text_;
  bool quit_ = false;
  // A write failed: the terminal has gone; the model goes on alone.
  std::atomic<bool> dead_ = false;
  // Questions (ESC [ c) asked and answered, counted in order: the first at start, then
  // one after each frame that is not urgent.
  std::uint64_t questions_ = 0;
  std::uint64_t answers_ = 0;
  std::uint64_t frame_question_ = 0;  // the question after the last frame
  Time frame_question_at_{};
  Time started_at_{};
  bool answered_ever_ = false;
  bool silent_ = false;  // never answered: questions are no longer asked
  // Set by the screen's thread before it sleeps with no change to draw; a present
  // that finds it set wakes the thread.
  std::atomic<bool> idle_ = false;

  // The screen's thread's own (the session's once the thread has ended).
  ScreenRenderer renderer_;
  TextScreen shown_;  // the copy of the model that the last frame drew
  std::uint64_t drawn_generation_ = 0;
  bool redraw_ = false;
  std::string out_;  // bytes on their way to the terminal
  std::size_t out_sent_ = 0;
  Time last_frame_{};
  std::thread thread_;
};

}  // namespace zb
