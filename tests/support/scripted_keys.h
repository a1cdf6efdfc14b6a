#pragma once
// A key source for in-process tests: a script of key events, each available from a
// given time of a clock on, taken in order.

#include <cstdint>
#include <deque>
#include <string_view>

#include "console/clock.h"
#include "console/key_source.h"

namespace zb::test {

class ScriptedKeys final : public KeySource {
 public:
  /// Without a clock every event is available at once. `redirected`: the script stands
  /// for the bytes of a redirected standard input, and its end for the input's end.
  explicit ScriptedKeys(Clock* clock = nullptr, bool redirected = false)
      : clock_(clock), redirected_(redirected) {}

  /// Adds an event available from clock time `at` on (at once without a clock).
  ScriptedKeys& key(KeyEvent e, Clock::duration at = {});
  /// Adds one character event per byte.
  ScriptedKeys& type(std::string_view chars, Clock::duration at = {});
  ScriptedKeys& ext(std::uint8_t code, Clock::duration at = {}) {
    return key(KeyEvent::extended(code), at);
  }
  /// Adds an event available once `polls` polls in all have found nothing: a key
  /// pressed in the middle of a loop that polls.
  ScriptedKeys& after_polls(std::uint64_t polls, KeyEvent e);
  /// Says that no event comes after those scripted so far: ended() once they are taken,
  /// as a redirected input at its end.
  ScriptedKeys& end_input() {
    ends_ = true;
    return *this;
  }

  bool redirected() const override { return redirected_; }
  std::optional<KeyEvent> poll() override;
  /// Sleeps on the clock until the next event is available. At the end of the script:
  /// nullopt for a redirected script; otherwise the test would hang for real, so it
  /// throws std::logic_error naming the fault.
  std::optional<KeyEvent> wait() override;
  void discard_typeahead() override;
  bool take_waiting(std::uint8_t ch) override;
  bool ended() const override { return ends_ && script_.empty(); }

  /// Events taken so far (by poll, wait or discard).
  std::size_t taken() const { return taken_; }
  /// Events not yet taken.
  std::size_t left() const { return script_.size(); }
  /// Calls of wait(), and polls that found nothing.
  std::size_t waits() const { return waits_; }
  std::size_t empty_polls() const { return empty_polls_; }

 private:
  struct Scripted {
    KeyEvent event;
    Clock::duration at;
    std::uint64_t after_polls = 0;
  };
  bool available(const Scripted& s) const {
    return (!clock_ || clock_->now() >= s.at) && empty_polls_ >= s.after_polls;
  }
  KeyEvent take();

  Clock* clock_;
  bool redirected_;
  bool ends_ = false;
  std::deque<Scripted> script_;
  std::size_t taken_ = 0;
  std::size_t waits_ = 0;
  std::size_t empty_polls_ = 0;
};

}  // namespace zb::test
