#pragma once
// The listing loop's watch on a line's read: a key gives up a read that lasts.

#include <chrono>

#include "console/clock.h"
#include "console/files.h"
#include "console/keyboard.h"

namespace zb {

/// Watches the read of a listing line for a key once the read has lasted `after`: a key
/// waiting then, or pressed later, gives the line up, taken as poll_key takes it, so
/// that the run can be aborted as for a key between lines; and between lines, for a key
/// polled once a line.
class KeyWatch final : public LineWatch {
 public:
  KeyWatch(Keyboard& keyboard, const Clock& clock, Clock::duration after = std::chrono::seconds(1))
      : keyboard_(keyboard), clock_(clock), after_(after) {}
  bool give_up(bool begins) override {
    const Clock::duration now = clock_.coarse_now();
    if (begins) since_ = now;
    return now - since_ >= after_ && keyboard_.key_pressed();
  }
  bool line_at_hand() override { return keyboard_.key_pressed(); }

 private:
  Keyboard& keyboard_;
  const Clock& clock_;
  Clock::duration after_;
  Clock::duration since_{};
};

}  // namespace zb
