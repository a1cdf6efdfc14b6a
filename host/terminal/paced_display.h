#pragma once
// The picture on a terminal that understands escape sequences, drawn by a thread of its
// own, the drawing thread, so that the work never waits for the terminal and a long
// file operation never leaves the screen stale. A frame of the model's latest state is
// built once the terminal has taken the last one, and has shown it when that matters:
// once a second frame is due (the first question goes then, alone) or a write waits
// (the terminal takes less than it is sent), every frame asks the device attributes
// question (ESC [ c) and the next waits for its answer. A run over within a frame
// interval asks nothing, so it waits for no answer at its end, whether or not the
// terminal answers.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "console/text_screen.h"
#include "host/terminal/screen_renderer.h"
#include "host/terminal/terminal_device.h"
#include "host/terminal/terminal_display.h"
#include "host/terminal/terminal_keys.h"

namespace zb {

/// How a terminal of `kind` is drawn. Without `colours` (NO_COLOR set and not empty) the
/// colours go as a vt100 has none, the bright foregrounds bold, the glyphs unchanged.
RenderStyle render_style(const TerminalKind& kind, bool colours);

class PacedDisplay final : public TerminalDisplay {
 public:
  /// `answers`: the key reader when the keys come from this terminal, for the answers
  /// come in among them; it must outlive end(). Null: the display reads the answers
  /// itself from device.answers_fd() when there is one, and drops what else is typed
  /// there. Touches nothing until start().
  PacedDisplay(TerminalDevice& device, RenderStyle style, TerminalKeys* answers);
  /// end().
  ~PacedDisplay() override;
  PacedDisplay(const PacedDisplay&) = delete;
  PacedDisplay& operator=(const PacedDisplay&) = delete;

  /// The documented place for the key reader's terminal modes: `setup` is written at
  /// start(), `teardown` at every end, signals included, in the reverse order of
  /// adding. Call before start().
  void add_modes(std::string_view setup, std::string_view teardown);
  /// The modes added, the signal teardown's bytes, and the drawing thread. Nothing
  /// without a screen.
  void start() override;
  /// Draws the model's last state, then leaves the terminal as a shell expects it:
  /// erase of the size note, cursor at the model's cursor, attributes reset, cursor
  /// shown in the user's shape, the added modes' teardown, and the answers still due
  /// read, so that none reaches the shell. The writes wait at most end_wait, the answers
  /// at most answer_wait: a terminal that stopped taking or answering holds the end up
  /// for two seconds at most. Idempotent.
  void end() override;
  /// No question is asked from here on: the frames go as the terminal takes them.
  void end_begins() override;

  // Display
  /// Not urgent: returns at once; the drawing thread draws the change when it may.
  /// Urgent: returns once a frame of the model as it is now has been written whole, or
  /// the terminal has taken nothing for stall_wait, or it has gone (on a descriptor
  /// that blocks, after twice stall_wait of real time at most).
  void present(const TextScreen& screen, bool urgent) override;
  /// Completes the frame, then rings the terminal's bell (BEL); returns as present does.
  void bell() override;
  /// The texts of the end at the model's cursor after a complete frame; returns as
  /// present does.
  void write_plain(std::string_view text) override;
  /// The frames are pictures of the model, copied under its lock.
  bool shows_lines() const override { return false; }

  /// Bursts of output are drawn at most this often.
  static constexpr std::chrono::milliseconds frame_interval{16};
  /// How long a frame waits for the answer that the terminal has shown the one before,
  /// once the terminal has answered: past it the answer counts as lost.
  static constexpr std::chrono::milliseconds answer_wait{1000};
  /// The same for the first answer: the question follows the first frame, the whole
  /// screen, which takes 1.5 s at 2,000 bytes a second. A terminal that has not
  /// answered by then is no longer asked. The end never waits longer than answer_wait.
  static constexpr std::chrono::milliseconds first_answer_wait{5000};
  /// How long a request of the session waits while the terminal takes nothing; the
  /// bytes then stay on their way and the work goes on.
  static constexpr std::chrono::milliseconds stall_wait{1000};
  /// How long the end's writes and the drain of the line may take in all.
  static constexpr std::chrono::milliseconds end_wait{1000};

 private:
  /// What the drawing thread waits for after a step.
  enum class Awaited {
    nothing,  // the next step at once
    change,   // the model to change (or a request, a resize)
    room,     // the terminal to take more, or `until`
    answer,   // the answer to the last frame's question, or `until`
    time,     // `until`: the frame interval
    end,      // the end: the terminal has gone, and the thread is parked
  };
  struct Wait {
    Awaited what = Awaited::nothing;
    Clock::duration until = Clock::duration::max();
  };
  enum class Ask { frame, bell, plain };

  void drawing_thread();
  /// One step: the bytes on their way, the session's request, or a frame. Makes no
  /// system call with mutex_ held.
  Wait step();
  void wait_for(const Wait& wait);
  /// Appends to out_ a frame of the model's latest state (nothing when nothing
  /// changed); `question`: the terminal is asked to answer once it has shown it.
  void build_frame(bool question);
  void ask_question();
  bool model_changed() const;
  bool awaiting_answer() const;
  /// The answer to the last question counts as lost.
  void give_up_answer();
  void tell_awaited();
  /// The session's requests up to `id` are done.
  void serve(std::uint64_t id);
  void request(Ask ask, std::string_view text);
  void on_answer();
  void wake();
  void take_signals();
  void prepare_signal_teardown();
  /// Reads the answers there are, without waiting.
  void read_answers();
  void wait_for_answers(Clock::duration until);

  TerminalDevice& device_;
  Clock& clock_;
  SysCalls& sys_;
  ScreenRenderer renderer_;
  bool linux_console_;
  std::string setups_;
  std::string teardowns_;
  TerminalKeys* answers_from_;              // the shared key reader, or own_keys_
  std::unique_ptr<TerminalKeys> own_keys_;  // reads the answers when nobody else does
  bool answers_readable_ = false;           // answers_from_'s descriptor may be polled
  bool started_ = false;
  bool ended_ = false;
  int wake_read_fd_ = -1;
  int wake_write_fd_ = -1;

  // Between the session's thread and the drawing thread. The only lock of the display:
  // neither thread holds it while it calls the device, the key reader, the model or
  // the kernel, and on_answer() takes none, so no lock is ever taken inside another.
  std::mutex mutex_;
  std::condition_variable served_;  // served_id_ grew, or the terminal has gone
  std::condition_variable parked_;  // quit_ was set, or asked_id_ grew
  std::uint64_t asked_id_ = 0;      // the session's last urgent request
  std::uint64_t served_id_ = 0;     // the last one done
  Ask ask_ = Ask::frame;
  std::string ask_text_;
  bool quit_ = false;
  // Lock-free handshakes. screen_: the model, stored by the session's thread. idle_:
  // set by the drawing thread before it sleeps waiting for a change, then the model
  // looked at again; a present() that finds it set clears it and wakes the thread, so
  // no change slips in between. answers_: counted by whichever thread reads them.
  std::atomic<const TextScreen*> screen_ = nullptr;
  std::atomic<bool> idle_ = false;
  std::atomic<std::uint64_t> answers_ = 0;
  std::atomic<bool> quiet_end_ = false;  // the end has begun: no more questions

  // The drawing thread's own (the session's once the thread has ended).
  TextScreen shown_;  // the copy of the model that the last frame drew
  std::uint64_t drawn_generation_ = 0;
  bool redraw_ = false;
  std::string out_;  // bytes on their way to the terminal
  std::size_t out_sent_ = 0;
  std::uint64_t taken_id_ = 0;      // the request whose bytes are in out_
  std::size_t taken_end_ = 0;       // where they end in out_
  Clock::duration stalled_at_{};    // when a request in out_ is done anyway
  Clock::duration last_frame_{};
  bool pacing_ = false;              // past the first frame, or a write waited: frames ask
  bool silent_ = false;              // never answered in time: questions no longer asked
  std::uint64_t questions_ = 0;      // asked so far
  std::uint64_t frame_question_ = 0; // the question after the last frame
  std::uint64_t lost_answers_ = 0;   // given up
  Clock::duration question_at_{};
  std::thread thread_;
};

}  // namespace zb
