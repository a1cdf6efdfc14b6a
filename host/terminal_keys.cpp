/*
 * Turns the bytes of a descriptor into key events, for a terminal and for a redirected input. On
 * the terminal side, poll(), wait(), take_waiting() and discard_typeahead() start by reading what
 * is there without waiting; the bytes go through the decoder into a queue, from which the keys are
 * taken. Only a wait() blocks, and the terminal's then reads again. On the redirected side, a
 * buffer is refilled once its last byte has been given out, and no decoder is involved.
 */
#include "host/terminal_keys.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "console/cp437.h"

namespace zb {

namespace {

constexpr std::size_t read_size = 4096;
// A paste of a whole file arrives faster than it is taken; reading stops after this
// much in one go so that a poll never turns into a long read.
constexpr std::size_t most_per_take = 64 * 1024;

enum class Readable { yes, no, gone };

Readable wait_readable(SysCalls& sys, int fd, int timeout_ms) {
  pollfd p{fd, POLLIN, 0};
  const int n = sys.poll(&p, 1, timeout_ms);
  if (n < 0) return errno == EINTR ? Readable::no : Readable::gone;
  if (n == 0) return Readable::no;
  // Input is looked at before hang-up, so bytes sent before the line dropped are still read; a
  // hang-up counts only when none are left.
  if (p.revents & POLLIN) return Readable::yes;
  return (p.revents & (POLLHUP | POLLERR | POLLNVAL)) ? Readable::gone : Readable::no;
}

}  // namespace

TerminalKeys::TerminalKeys(int fd, Clock& clock, Clock::duration wait_for_rest, SysCalls& sys)
    : fd_(fd), clock_(clock), wait_for_rest_(wait_for_rest), sys_(sys) {}

void TerminalKeys::take_input(int timeout_ms) {
  if (closed_) return;
  std::size_t taken = 0;
  char buf[read_size];
  int timeout = timeout_ms;
  while (taken < most_per_take) {
    const Readable r = wait_readable(sys_, fd_, timeout);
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
    timeout = 0;
  }
  // Runs even when nothing was read: time alone, or the closing, can turn held bytes into keys.
  decode();
}

void TerminalKeys::decode() {
  std::vector<KeyEvent> out;
  decoder_.decode(out, false);
  if (decoder_.has_partial()) {
    const Clock::duration now = clock_.now();
    // Later polls do not restart the wait: with the default 40 ms, a start first seen at 100 ms is
    // forced by the first decode from 140 ms on.
    if (!partial_) {
      partial_ = true;
      partial_since_ = now;
    }
    if (closed_ || now - partial_since_ >= wait_for_rest_) decoder_.decode(out, true);
  }
  partial_ = decoder_.has_partial();
  events_.insert(events_.end(), out.begin(), out.end());
}

std::optional<KeyEvent> TerminalKeys::next() {
  if (events_.empty()) return std::nullopt;
  const KeyEvent e = events_.front();
  events_.pop_front();
  return e;
}

std::optional<KeyEvent> TerminalKeys::poll() {
  take_input(0);
  return next();
}

void TerminalKeys::block(int timeout_ms) {
  pollfd p[2] = {{fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
  const int n = sys_.poll(p, wake_fd_ >= 0 ? 2 : 1, timeout_ms);
  const bool woken = (n < 0 && errno == EINTR) || (n > 0 && wake_fd_ >= 0 && p[1].revents != 0);
  if (woken && on_wake_) on_wake_();
}

std::optional<KeyEvent> TerminalKeys::wait() {
  take_input(0);
  while (events_.empty() && !closed_) {
    int timeout = -1;
    if (partial_) {
      const auto left = partial_since_ + wait_for_rest_ - clock_.now();
      const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
      // Rounded up, so 12.3 ms become 13 and the block does not end early; at least 1, since a
      // negative timeout would mean no limit.
      timeout = ms < 1 ? 1 : static_cast<int>(ms);
    }
    block(timeout);
    take_input(0);
  }
  return next();
}

std::string TerminalKeys::host_spelling(std::string_view typed) const { return cp437_name_to_utf8(typed); }

bool TerminalKeys::take_waiting(std::uint8_t ch) {
  take_input(0);
  if (events_.empty() || events_.front() != KeyEvent::character(ch)) return false;
  events_.pop_front();
  return true;
}

void TerminalKeys::discard_typeahead() {
  // Reads first, so that keys still waiting in the descriptor go too, up to the limit of one take.
  take_input(0);
  decoder_.clear();
  events_.clear();
  partial_ = false;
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
  // Callers come here with next_ at the end, so this empties the buffer, which then holds the
  // bytes of one read.
  buffer_.erase(0, next_);
  next_ = 0;
  buffer_.append(buf, static_cast<std::size_t>(n));
}

std::optional<KeyEvent> RedirectedKeys::poll() {
  if (next_ == buffer_.size()) fill(false);
  if (next_ == buffer_.size()) return std::nullopt;
  // Through uint8_t, byte 0xE9 is 233 even where char is signed.
  return KeyEvent::character(static_cast<std::uint8_t>(buffer_[next_++]));
}

// A byte that does not match stays next in line.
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
