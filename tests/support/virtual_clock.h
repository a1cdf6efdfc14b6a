#pragma once
// A clock that only moves when someone sleeps on it or advances it.

#include "console/clock.h"

namespace zb::test {

/// Not thread-safe: it starts no thread, so a tone player on it acts on its caller's
/// calls, deterministically.
class VirtualClock final : public Clock {
 public:
  explicit VirtualClock(double time_scale = 1.0) : Clock(time_scale) {}
  duration now() const override { return now_; }
  void sleep_until(duration t) override {
    if (t > now_) now_ = t;
  }
  std::thread start_thread(std::function<void()>) override { return {}; }
  void advance(duration d) { now_ += d; }

 private:
  duration now_{0};
};

}  // namespace zb::test
