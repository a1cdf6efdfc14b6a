#include "host/terminal/paced_display.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "host/common/real_clock.h"
#include "host/terminal/signal_teardown.h"

namespace zb {

namespace {

// Without its wake pipe (no descriptor was left for it) the drawing thread looks this
// often whether there is anything to do.
constexpr int unwoken_look_ms = 10;

}  // namespace

RenderStyle render_style(const TerminalKind& kind, bool colours) {
  RenderStyle style;
  style.linux_console = kind.type == TerminalType::linux_console;
  style.colours = kind.type != TerminalType::vt && colours;
  style.glyphs = glyphs_for(kind);
  return style;
}

PacedDisplay::PacedDisplay(TerminalDevice& device, RenderStyle style, TerminalKeys* answers)
    : device_(device), clock_(device.clock()), sys_(device.sys()), renderer_(style),
      linux_console_(style.linux_console), answers_from_(answers) {}

PacedDisplay::~PacedDisplay() {
  end();
  own_keys_.reset();
  if (wake_read_fd_ >= 0) sys_.close(wake_read_fd_);
  if (wake_write_fd_ >= 0) sys_.close(wake_write_fd_);
}

void PacedDisplay::add_modes(std::string_view setup, std::string_view teardown) {
  setups_ += setup;
  teardowns_.insert(0, teardown);
}

void PacedDisplay::start() {
  if (started_ || !device_.has_screen()) return;
  started_ = true;
  int pipe_fds[2];
  if (sys_.pipe2(pipe_fds, O_NONBLOCK | O_CLOEXEC) == 0) {
    wake_read_fd_ = pipe_fds[0];
    wake_write_fd_ = pipe_fds[1];
  }
  signal_teardown::set_wake_fd(wake_write_fd_);
  // The answers come among the keys when they are read from this terminal; otherwise
  // the display reads them itself from its own open file, if it may read it.
  if (!answers_from_ && device_.answers_fd() >= 0) {
    own_keys_ = std::make_unique<TerminalKeys>(device_.answers_fd(), clock_, escape_wait, sys_);
    answers_from_ = own_keys_.get();
  }
  if (answers_from_) answers_from_->set_answer_handler([this] { on_answer(); });
  answers_readable_ = answers_from_ != nullptr;
  // A descriptor that blocks never says it is full: it is asked from the start.
  pacing_ = !device_.writes_without_blocking();
  silent_ = !answers_from_;
  renderer_.resize(device_.size());
  last_frame_ = clock_.now() - frame_interval;  // the first frame goes at once
  prepare_signal_teardown();
  out_ = setups_;
  if (pacing_) ask_question();
  device_.write_all(out_, clock_.now() + stall_wait);
  out_.clear();
  try {
    thread_ = start_quiet_thread([this] { drawing_thread(); });
  } catch (const std::system_error&) {
    // No thread to draw with: the model goes on alone, and the end draws it.
  }
}

void PacedDisplay::prepare_signal_teardown() {
  // The end after a signal: a cut frame finished, then the restore of a normal end
  // without cursor placement (the model may be half-changed), then the added modes.
  std::string bytes;
  bytes += esc::sync_end;
  bytes += esc::region_reset;
  if (renderer_.drawn()) {
    // Below the picture, so a shell prompt does not land inside it.
    const int last = std::min(renderer_.size().rows, screen_rows);
    bytes += esc::cursor_position(last, 1) + "\r\n";
  }
  bytes += esc::attr_reset;
  if (renderer_.uses_line_drawing()) bytes += esc::line_drawing_off;
  bytes += linux_console_ ? esc::linux_shape_default : esc::shape_default;
  bytes += esc::cursor_show;
  bytes += teardowns_;
  signal_teardown::set_teardown(bytes);
}

void PacedDisplay::wake() {
  if (wake_write_fd_ >= 0) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = sys_.write(wake_write_fd_, &byte, 1);
  }
}

void PacedDisplay::on_answer() {
  answers_.fetch_add(1);
  signal_teardown::answer_came();
  wake();
}

bool PacedDisplay::model_changed() const {
  const TextScreen* screen = screen_.load();
  return screen && (redraw_ || screen->generation() != drawn_generation_);
}

void PacedDisplay::end_begins() { quiet_end_.store(true); }

bool PacedDisplay::awaiting_answer() const { return answers_.load() + lost_answers_ < frame_question_; }

void PacedDisplay::tell_awaited() {
  const std::uint64_t done = answers_.load() + lost_answers_;
  const auto awaited = static_cast<std::uint32_t>(questions_ > done ? questions_ - done : 0);
  if (answers_from_) answers_from_->await_answers(awaited);
  signal_teardown::set_answers_awaited(awaited);
}

void PacedDisplay::ask_question() {
  out_ += esc::device_attributes;
  frame_question_ = ++questions_;
  question_at_ = clock_.now();
  tell_awaited();
}

void PacedDisplay::give_up_answer() {
  // A terminal that never answered is no longer asked; one that did is asked again
  // after the next frame, the questions before forgotten.
  if (answers_.load() == 0) silent_ = true;
  lost_answers_ = questions_ - std::min(questions_, answers_.load());
  tell_awaited();
}

void PacedDisplay::take_signals() {
  bool redraw = signal_teardown::take_resized();
  if (signal_teardown::take_continued()) {
    // The modes the stop gave back are set again, the picture drawn again.
    out_ = setups_;
    out_sent_ = 0;
    taken_end_ = 0;
    WritesHeld held;
    held.set_completion({});
    redraw = true;
  }
  if (!redraw) return;
  // Without the alternate screen a terminal may reflow what it shows: draw it all anew.
  renderer_.resize(device_.size());
  redraw_ = true;
}

void PacedDisplay::build_frame(bool question) {
  const TextScreen* screen = screen_.load();
  if (!screen) return;
  shown_ = *screen;  // under the model's lock
  drawn_generation_ = shown_.generation();
  redraw_ = false;
  const bool was_drawn = renderer_.drawn();
  const std::string frame = renderer_.frame(shown_);
  if (renderer_.drawn() != was_drawn) prepare_signal_teardown();
  if (frame.empty()) return;
  last_frame_ = clock_.now();
  out_ += frame;
  if (question) ask_question();
}

void PacedDisplay::serve(std::uint64_t id) {
  {
    const std::lock_guard lock(mutex_);
    served_id_ = std::max(served_id_, id);
  }
  served_.notify_all();
}

PacedDisplay::Wait PacedDisplay::step() {
  std::uint64_t asked;
  Ask ask;
  std::string text;
  {
    const std::lock_guard lock(mutex_);
    if (quit_) return {Awaited::end};
    asked = asked_id_;
    ask = ask_;
    if (asked > taken_id_ && ask == Ask::plain) text = ask_text_;
  }
  if (device_.gone()) {
    serve(asked);
    return {Awaited::end};
  }
  take_signals();
  const Clock::duration now = clock_.now();
  if (silent_ && answers_.load() > 0) silent_ = false;

  // The session's request: its frame and what follows it, after the bytes on their way.
  if (asked > taken_id_) {
    build_frame(false);
    if (ask == Ask::bell) out_ += esc::bell;
    if (ask == Ask::plain) out_ += renderer_.plain(shown_, text);
    taken_id_ = asked;
    taken_end_ = out_.size();
    stalled_at_ = now + stall_wait;
  }
  if (out_sent_ < out_.size()) {
    const std::size_t before = out_sent_;
    out_sent_ = device_.write_some(out_, out_sent_);
    if (out_sent_ > before) {
      stalled_at_ = now + stall_wait;
      if (out_sent_ >= taken_end_) serve(taken_id_);
      return {};
    }
    if (device_.gone() || signal_teardown::continued_pending()) return {};
    if (!pacing_) {
      // The terminal takes less than it is sent: from now on it shows each frame
      // before the next is built.
      pacing_ = true;
      if (!silent_ && !quiet_end_.load()) ask_question();
    }
    const bool request_waits = out_sent_ < taken_end_;
    if (request_waits && now >= stalled_at_) {
      serve(taken_id_);  // the bytes stay on their way; the work goes on
      taken_end_ = 0;
    }
    return {Awaited::room, out_sent_ < taken_end_ ? stalled_at_ : Clock::duration::max()};
  }
  out_.clear();
  out_sent_ = 0;
  if (taken_end_ > 0 || served_id_ < taken_id_) serve(taken_id_);
  taken_end_ = 0;

  if (!model_changed()) return {Awaited::change};
  if (now < last_frame_ + frame_interval) return {Awaited::time, last_frame_ + frame_interval};
  if (awaiting_answer()) {
    const Clock::duration lost_at = question_at_ + (answers_.load() > 0 ? answer_wait : first_answer_wait);
    if (now < lost_at) return {Awaited::answer, lost_at};
    give_up_answer();
  }
  // The end's pictures ask nothing: an answer due then would be read with the keys
  // typed meanwhile, which are the shell's.
  const bool asks = !silent_ && !quiet_end_.load();
  if (!pacing_ && asks && renderer_.drawn()) {
    // A run whose work is over within a frame interval of its first frame asks
    // nothing, and so waits for no answer at its end. Any longer one asks now, alone,
    // whether the first frame has been shown, before the second is built.
    pacing_ = true;
    ask_question();
    return {};
  }
  build_frame(pacing_ && asks);
  return {};
}

void PacedDisplay::read_answers() {
  answers_from_->pump();
  if (own_keys_) {
    while (own_keys_->poll()) {  // what is typed on a terminal that gives no keys
    }
  }
}

void PacedDisplay::wait_for(const Wait& wait) {
  if (wait.what == Awaited::nothing) return;
  if (wait.what == Awaited::end) {
    // Parked: nothing is drawn on a terminal that has gone, and no CPU is spent; a
    // request made meanwhile is done at once.
    std::unique_lock lock(mutex_);
    for (;;) {
      if (asked_id_ > served_id_) {
        served_id_ = asked_id_;
        served_.notify_all();
      }
      if (quit_) return;
      parked_.wait(lock);
    }
  }
  if (wait.what == Awaited::change) {
    idle_.store(true);
    if (model_changed()) {
      idle_.store(false);
      return;
    }
  }
  pollfd p[3];
  nfds_t n = 0;
  p[n++] = {wake_read_fd_, POLLIN, 0};
  const nfds_t room = wait.what == Awaited::room ? n++ : 0;
  if (room) p[room] = {device_.screen_fd(), POLLOUT, 0};
  const nfds_t answer = wait.what == Awaited::answer && answers_readable_ ? n++ : 0;
  if (answer) p[answer] = {answers_from_->fd(), POLLIN, 0};
  int timeout = ms_until(clock_, wait.until);
  if (wake_read_fd_ < 0 && (timeout < 0 || timeout > unwoken_look_ms)) timeout = unwoken_look_ms;
  sys_.poll(p, n, timeout);
  if (p[0].revents != 0) {
    char drain[64];
    while (sys_.read(wake_read_fd_, drain, sizeof drain) > 0) {
    }
  }
  if (room) device_.note_poll(p[room].revents);
  if (answer && p[answer].revents != 0) {
    // A reader whose terminal has hung up is not polled again: it would say so at once.
    if (p[answer].revents & (POLLHUP | POLLERR | POLLNVAL)) answers_readable_ = false;
    read_answers();
  }
  idle_.store(false);
}

void PacedDisplay::drawing_thread() {
  for (;;) {
    const Wait wait = step();
    wait_for(wait);
    if (wait.what == Awaited::end) return;
  }
}

void PacedDisplay::present(const TextScreen& screen, bool urgent) {
  if (!started_ || ended_) return;
  // Asked at every change of the model: plain loads first, a store only when needed.
  if (screen_.load() != &screen) screen_.store(&screen);
  if (urgent) return request(Ask::frame, {});
  if (idle_.load() && idle_.exchange(false)) wake();
}

void PacedDisplay::request(Ask ask, std::string_view text) {
  if (!thread_.joinable() || device_.gone()) return;
  std::unique_lock lock(mutex_);
  if (quit_) return;
  ask_ = ask;
  ask_text_.assign(text);
  const std::uint64_t mine = ++asked_id_;
  lock.unlock();
  parked_.notify_all();
  wake();
  lock.lock();
  // The drawing thread gives a request up after stall_wait without room; on a
  // descriptor that blocks (standard output, when the terminal could not be opened
  // anew) it cannot, being stuck in the write itself: the session then goes on after
  // twice that, by the real clock, whatever the thread's clock says.
  served_.wait_for(lock, 2 * stall_wait, [&] { return served_id_ >= mine || device_.gone(); });
}

void PacedDisplay::bell() {
  if (!started_ || ended_) return;
  request(Ask::bell, {});
}

void PacedDisplay::write_plain(std::string_view text) {
  if (!started_ || ended_ || !screen_.load()) return;
  request(Ask::plain, text);
}

void PacedDisplay::wait_for_answers(Clock::duration until) {
  while (answers_readable_ && !device_.gone() && answers_.load() + lost_answers_ < questions_) {
    read_answers();
    if (answers_.load() + lost_answers_ >= questions_) return;
    const int left = ms_until(clock_, until);
    if (left == 0) return;
    pollfd p{answers_from_->fd(), POLLIN, 0};
    if (sys_.poll(&p, 1, left) < 0 && errno != EINTR) return;
    if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) return;
  }
}

void PacedDisplay::end() {
  if (!started_ || ended_) return;
  ended_ = true;
  {
    const std::lock_guard lock(mutex_);
    quit_ = true;
  }
  parked_.notify_all();
  wake();
  if (thread_.joinable()) thread_.join();
  // The drawing thread has ended: everything from here on is this thread's, and a
  // signal waits until the terminal is given back.
  SignalsBlocked blocked;
  const Clock::duration until = clock_.now() + end_wait;
  take_signals();
  const TextScreen* screen = screen_.load();
  if (model_changed()) build_frame(false);
  static const TextScreen untouched;
  out_ += renderer_.restore(screen ? shown_ : untouched) + teardowns_;
  const bool written = device_.write_all(std::string_view(out_).substr(out_sent_), until);
  out_.clear();
  out_sent_ = 0;
  // An answer still on its way would otherwise reach the shell as if typed there.
  if (written) wait_for_answers(clock_.now() + answer_wait);
  if (answers_from_) answers_from_->set_answer_handler({});
}

}  // namespace zb
