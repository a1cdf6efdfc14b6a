#pragma once
// A clock that only moves when someone sleeps on it or advances it.

#include <atomic>
#include <cstdint>

#include "console/clock.h"

namespace zb::test {

/// It starts no thread, so a tone player on it acts on its caller's calls,
/// deterministically. Its time may be read and moved from two threads (a display's
/// drawing thread beside the test's).
class VirtualClock final : public Clock {
 public:
  explicit VirtualClock(double time_scale = 1.0) : Clock(time_scale) {}
  duration now() const override { return duration(now_ns_.load()); }
  void sleep_until(duration t) override {
    std::int64_t now = now_ns_.load();
    while (t.count() > now && !now_ns_.compare_exchange_weak(now, t.count())) {
    }
  }
  std::thread start_thread(std::function<void()>) override { return {}; }
  void advance(duration d) { now_ns_.fetch_add(d.count()); }

 private:
  std::atomic<std::int64_t> now_ns_ = 0;
};

}  // namespace zb::test
