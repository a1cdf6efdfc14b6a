/*
 * Plays a queue of key events in order. Only the front event is ever looked at, so one that is not
 * yet available holds back those behind it, whatever their own times. Polls that find nothing are
 * counted, and that count can itself release an event.
 */
#include "support/scripted_keys.h"

#include <algorithm>
#include <stdexcept>


namespace zb::test {

ScriptedKeys& ScriptedKeys::key(KeyEvent e, Clock::duration at) {
  script_.push_back({e, at});
  return *this;
}

ScriptedKeys& ScriptedKeys::after_polls(std::uint64_t polls, KeyEvent e) {
  script_.push_back({e, {}, polls});
  return *this;
}

ScriptedKeys& ScriptedKeys::type(std::string_view chars, Clock::duration at) {
  for (unsigned char c : chars) key(KeyEvent::character(c), at);
  return *this;
}

KeyEvent ScriptedKeys::take() {
  const KeyEvent e = script_.front().event;
  script_.pop_front();
  ++taken_;
  return e;
}

std::optional<KeyEvent> ScriptedKeys::poll() {
  if (!script_.empty() && available(script_.front())) return take();
  ++empty_polls_;
  return std::nullopt;
}

std::optional<KeyEvent> ScriptedKeys::wait() {
  ++waits_;
  if (script_.empty()) {
    if (redirected_) return std::nullopt;
    throw std::logic_error("waited for a key after the end of the key script");
  }
  if (clock_) clock_->sleep_until(script_.front().at);
  // Makes up the polls that were never made, so thresholds of later events still compare with a
  // running total.
  if (empty_polls_ < script_.front().after_polls) empty_polls_ = script_.front().after_polls;
  return take();
}

// A mismatch leaves the event queued and, unlike poll(), does not count as an empty poll.
bool ScriptedKeys::take_waiting(std::uint8_t ch) {
  if (script_.empty() || !available(script_.front()) || script_.front().event != KeyEvent::character(ch)) {
    return false;
  }
  take();
  return true;
}

void ScriptedKeys::discard_typeahead() {
  while (!script_.empty() && available(script_.front())) take();
}

}  // namespace zb::test
