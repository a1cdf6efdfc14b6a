#pragma once
// The host's clock: CLOCK_MONOTONIC, and the threads that keep time on it.

#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>

#include "console/clock.h"

namespace zb {

/// A thread of the host's: it starts with every signal blocked but the faults, so that
/// the signals go to the session's thread, whose handlers give the terminal back.
std::thread start_quiet_thread(std::function<void()> body);

/// CLOCK_MONOTONIC_COARSE: the tick-based reading, a fifth of the cost of the exact one
/// here, for checks made once per entry.
std::chrono::nanoseconds coarse_monotonic();

/// CLOCK_MONOTONIC, sleeping to absolute deadlines so that repeated waits do not drift.
/// Safe to use from two threads.
class RealClock final : public Clock {
 public:
  explicit RealClock(double time_scale = 1.0);
  duration now() const override;
  duration coarse_now() const override;
  void sleep_until(duration t) override;
  void wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& changed, duration t,
                  const std::function<bool()>& done) override;
  /// A thread that starts with every signal blocked but the faults: the signals go to
  /// the session's thread, whose handlers give the terminal back.
  std::thread start_thread(std::function<void()> body) override;

 private:
  std::int64_t origin_ns_;
};

}  // namespace zb
