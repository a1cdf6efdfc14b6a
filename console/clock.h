#pragma once
// Time as the program sees it: a real monotonic clock, or a virtual one in tests.

#include <chrono>
#include <cstdint>

namespace zb {

class Clock {
 public:
  using duration = std::chrono::nanoseconds;
  virtual ~Clock() = default;
  /// Time since the clock's start.
  virtual duration now() const = 0;
  /// A cheaper reading that may lag now() by up to a clock tick (1 to 10 ms):
  /// for the pacing checks made once per entry.
  virtual duration coarse_now() const { return now(); }
  /// Returns once now() >= t. A virtual clock moves to t at once.
  virtual void sleep_until(duration t) = 0;
};

/// CLOCK_MONOTONIC_COARSE: the tick-based reading, a fifth of the cost of the exact one
/// here, for checks made once per entry.
std::chrono::nanoseconds coarse_monotonic();

/// CLOCK_MONOTONIC, sleeping to absolute deadlines so that repeated waits do not drift.
class RealClock final : public Clock {
 public:
  RealClock();
  duration now() const override;
  duration coarse_now() const override;
  void sleep_until(duration t) override;

 private:
  std::int64_t origin_ns_;
};

/// A clock that only moves when someone sleeps on it or advances it. Not thread-safe
/// by itself: tests that run a player thread on it use the tone player's own driver.
class VirtualClock final : public Clock {
 public:
  duration now() const override { return now_; }
  void sleep_until(duration t) override {
    if (t > now_) now_ = t;
  }
  void advance(duration d) { now_ += d; }

 private:
  duration now_{0};
};

/// Spreads a counted loop over real time: step k of a loop of `steps` steps ends no
/// earlier than start + k * total / steps. Sleeps only every few steps, so a loop of
/// 20000 steps costs a few hundred wake-ups, not 20000. A total of zero never sleeps.
class Pacer {
 public:
  Pacer(Clock& clock, Clock::duration total, std::uint32_t steps);
  /// Call after step k (1-based) has done its work.
  void after_step(std::uint32_t k);

 private:
  Clock& clock_;
  Clock::duration start_;
  Clock::duration total_;
  std::uint32_t steps_;
};

/// Scales a real-time length by the ZEROBYTE_TIME_SCALE factor.
inline Clock::duration scaled(Clock::duration d, double scale) {
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::nano>(
      static_cast<double>(d.count()) * scale));
}

}  // namespace zb
