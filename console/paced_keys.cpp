/*
 * Answers polls from the clock alone while an empty poll's interval runs, with paced_ and
 * next_poll_ holding that state between calls.
 */
#include "console/paced_keys.h"

namespace zb {

PacedKeys::PacedKeys(std::unique_ptr<KeySource> keys, const Clock& clock, Clock::duration interval)
    : keys_(std::move(keys)), clock_(clock), interval_(interval) {}

std::optional<KeyEvent> PacedKeys::poll() {
  if (paced_) {
    const Clock::duration now = clock_.coarse_now();
    if (now < next_poll_) return std::nullopt;
  }
  std::optional<KeyEvent> key = keys_->poll();
  paced_ = !key;
  // Read afresh, so time spent in the source's poll does not shorten the interval.
  if (paced_) next_poll_ = clock_.coarse_now() + interval_;
  return key;
}

std::optional<KeyEvent> PacedKeys::wait() {
  paced_ = false;
  return keys_->wait();
}

void PacedKeys::discard_typeahead() {
  paced_ = false;
  keys_->discard_typeahead();
}

}  // namespace zb
