/*
 * Turns the bytes of a terminal, or of a redirected input, into key events. For a terminal, the
 * entry points lock the mutex, read what is ready, let the decoder split it into keys and answers,
 * and queue the keys for the reader. Answers are only counted under the lock and are reported once
 * it is released. One thread may pump while another waits: the pump queues the keys and wakes the
 * waiter through a pipe. Redirected input takes neither lock nor decoder: its bytes are handed out
 * one by one as characters.
 */
#include "host/terminal/terminal_keys.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>
#include <vector>


namespace zb {

namespace {

constexpr std::size_t read_size = 4096;
// A paste of a whole file arrives faster than it is taken; reading stops after this
// much in one go so that a poll never turns into a long read.
constexpr std::size_t most_per_take = 64 * 1024;

enum class Readable { yes, no, gone };

// POLLIN is looked at before the hang-up flags, so bytes still readable after a hang-up are read
// before the input counts as gone.
Readable wait_readable(SysCalls& sys, int fd, int timeout_ms) {
  pollfd p{fd, POLLIN, 0};
  const int n = sys.poll(&p, 1, timeout_ms);
  if (n < 0) return errno == EINTR ? Readable::no : Readable::gone;
  if (n == 0) return Readable::no;
  if (p.revents & POLLIN) return Readable::yes;
  return (p.revents & (POLLHUP | POLLERR | POLLNVAL)) ? Readable::gone : Readable::no;
}

}  // namespace

TerminalKeys::TerminalKeys(int fd, Clock& clock, Clock::duration wait_for_rest, SysCalls& sys)
    : fd_(fd), clock_(clock), wait_for_rest_(wait_for_rest), sys_(sys) {
  int fds[2];
  // Non-blocking at both ends: pump() must not wait on a full pipe, and the draining loop in
  // block() ends when the pipe is empty.
  if (sys_.pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0) {
    notify_read_ = fds[0];
    notify_write_ = fds[1];
  }
}

TerminalKeys::~TerminalKeys() {
  if (notify_read_ >= 0) sys_.close(notify_read_);
  if (notify_write_ >= 0) sys_.close(notify_write_);
}

// The caller holds mutex_. Each read follows a poll with no timeout, since the descriptor may be a
// blocking one. decode() runs even when nothing was read, because a partial sequence may have run
// out of time meanwhile.
void TerminalKeys::take_input() {
  if (closed_) return;
  std::size_t taken = 0;
  char buf[read_size];
  while (taken < most_per_take) {
    const Readable r = wait_readable(sys_, fd_, 0);
    if (r == Readable::gone) {
      closed_ = true;
      break;
    }
    if (r == Readable::no) break;
    const ssize_t n = sys_.read(fd_, buf, sizeof buf);
    if (n < 0 && errno == EAGAIN) break;
    if (n <= 0) {
      closed_ = true;
      break;
    }
    decoder_.feed(std::string_view(buf, static_cast<std::size_t>(n)));
    taken += static_cast<std::size_t>(n);
  }
  decode();
}

Clock::duration TerminalKeys::rest_wait() const {
  if (awaited_.load() > 0 && decoder_.partial_may_be_answer()) {
    return std::max<Clock::duration>(wait_for_rest_, answer_rest_wait);
  }
  return wait_for_rest_;
}

// A sequence still incomplete is kept until rest_wait() has passed since partial_since_, then
// forced out as it stands; closed input forces it at once, as no rest can come. With a wait of 50
// ms, a partial first seen at 1000 ms is forced by a decode at 1050 ms or later.
void TerminalKeys::decode() {
  std::vector<KeyEvent> out;
  decoder_.decode(out, false);
  if (decoder_.has_partial()) {
    const Clock::duration now = clock_.now();
    if (!partial_) {
      partial_ = true;
      partial_since_ = now;
    }
    if (closed_ || now - partial_since_ >= rest_wait()) decoder_.decode(out, true);
  }
  partial_ = decoder_.has_partial();
  events_.insert(events_.end(), out.begin(), out.end());
  const std::size_t answers = decoder_.take_answers();
  answers_ += answers;
  for (std::size_t i = 0; i < answers; ++i) {
    std::uint32_t n = awaited_.load();
    // A failed exchange reloads n, so a count changed by another thread is respected. An answer
    // nobody asked for leaves 0 at 0, where a plain decrement would wrap.
    while (n > 0 && !awaited_.compare_exchange_weak(n, n - 1)) {
    }
  }
}

std::optional<KeyEvent> TerminalKeys::next() {
  if (events_.empty()) return std::nullopt;
  const KeyEvent e = events_.front();
  events_.pop_front();
  return e;
}

// Call without mutex_ held. The count is taken and zeroed in one locked step, so two threads never
// report the same answer, and the callback runs unlocked, so it may use this object.
void TerminalKeys::tell_answers() {
  std::size_t n;
  {
    const std::lock_guard lock(mutex_);
    n = std::exchange(answers_, 0);
  }
  for (; n > 0; --n) {
    if (on_answer_) on_answer_();
  }
}

std::optional<KeyEvent> TerminalKeys::poll() {
  std::optional<KeyEvent> e;
  {
    const std::lock_guard lock(mutex_);
    take_input();
    e = next();
  }
  tell_answers();
  return e;
}

void TerminalKeys::pump() {
  bool keys;
  {
    const std::lock_guard lock(mutex_);
    const std::size_t before = events_.size();
    take_input();
    keys = events_.size() > before;
  }
  if (keys && notify_write_ >= 0) {
    const char byte = 1;
    // The result does not matter: a full pipe already holds bytes that wake the waiter.
    [[maybe_unused]] const ssize_t n = sys_.write(notify_write_, &byte, 1);
  }
  tell_answers();
}

void TerminalKeys::block(int timeout_ms) {
  // Without the notify pipe (no descriptor was left for it), keys another thread took
  // are found at the next look.
  constexpr int unnotified_look_ms = 10;
  // No limit (-1) or 500 ms becomes 10 ms; 3 ms stays 3.
  if (notify_read_ < 0 && (timeout_ms < 0 || timeout_ms > unnotified_look_ms)) timeout_ms = unnotified_look_ms;
  pollfd p[2] = {{fd_, POLLIN, 0}, {notify_read_, POLLIN, 0}};
  sys_.poll(p, notify_read_ >= 0 ? 2 : 1, timeout_ms);  // EINTR (a signal) just goes round
  // Left undrained, the pipe would make every later poll return at once. wait() looks at the queue
  // again after this, so a key announced by a drained byte is still found.
  if (notify_read_ >= 0 && p[1].revents != 0) {
    char drain[64];
    while (sys_.read(notify_read_, drain, sizeof drain) > 0) {
    }
  }
}

// Returns nothing only when the input has closed and the queue is empty. The lock is released
// before block(), so that pump() can work meanwhile.
std::optional<KeyEvent> TerminalKeys::wait() {
  for (;;) {
    int timeout = -1;
    std::optional<KeyEvent> e;
    bool over = false;
    {
      const std::lock_guard lock(mutex_);
      take_input();
      e = next();
      over = e || closed_;
      if (!over && partial_) {
        const auto left = partial_since_ + rest_wait() - clock_.now();
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
        // At least 1: a deadline passed by 3 ms would give -3, which poll() takes as no limit.
        timeout = ms < 1 ? 1 : static_cast<int>(ms);
      }
    }
    tell_answers();
    if (over) return e;
    block(timeout);
  }
}

bool TerminalKeys::take_waiting(std::uint8_t ch) {
  bool taken = false;
  {
    const std::lock_guard lock(mutex_);
    take_input();
    taken = !events_.empty() && events_.front() == KeyEvent::character(ch);
    if (taken) events_.pop_front();
  }
  tell_answers();
  return taken;
}

void TerminalKeys::discard_typeahead() {
  {
    const std::lock_guard lock(mutex_);
    // Read first, so that bytes still waiting in the terminal are dropped with the queued keys;
    // answers among them are still counted and told.
    take_input();
    decoder_.clear();
    events_.clear();
    partial_ = false;
  }
  tell_answers();
}

void RedirectedKeys::fill(bool block) {
  if (ended_) return;
  if (!block) {
    pollfd p{fd_, POLLIN, 0};
    const int n = sys_.poll(&p, 1, 0);
    if (n == 0 || (n < 0 && errno == EINTR)) return;
    // POLLHUP alone (a pipe whose writer has gone) still goes to read(), which says end.
  }
  char buf[read_size];
  const ssize_t n = sys_.read(fd_, buf, sizeof buf);
  if (n < 0 && errno == EAGAIN) return;
  if (n <= 0) {
    ended_ = true;  // a read error ends the input as its end would
    return;
  }
  // Callers fill only once everything was handed out, so this empties the buffer.
  buffer_.erase(0, next_);
  next_ = 0;
  buffer_.append(buf, static_cast<std::size_t>(n));
}

std::optional<KeyEvent> RedirectedKeys::poll() {
  if (next_ == buffer_.size()) fill(false);
  if (next_ == buffer_.size()) return std::nullopt;
  return KeyEvent::character(static_cast<std::uint8_t>(buffer_[next_++]));
}

// Another character stays in the buffer for the next poll() or wait().
bool RedirectedKeys::take_waiting(std::uint8_t ch) {
  if (next_ == buffer_.size()) fill(false);
  if (next_ == buffer_.size() || static_cast<std::uint8_t>(buffer_[next_]) != ch) return false;
  ++next_;
  return true;
}

std::optional<KeyEvent> RedirectedKeys::wait() {
  while (next_ == buffer_.size() && !ended_) fill(true);
  if (next_ == buffer_.size()) return std::nullopt;
  return KeyEvent::character(static_cast<std::uint8_t>(buffer_[next_++]));
}

}  // namespace zb
