#pragma once
// Time as the program sees it: a clock that the host provides (a real one, or a
// virtual one in tests), and the time scale by which every length of the program's own
// (a pause, a tone period, a wait) is stretched or shrunk on it.

#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace zb {

/// The greatest time scale the program takes: a thousand times slower than at scale 1,
/// which makes a pause last ten minutes and the explanation screen's wait more than
/// three hours, enough for any slow demonstration, and keeps every length the program
/// computes (the longest, a tone of 65535 periods, lasts about 31 hours then) far
/// inside the range of the clock's durations.
inline constexpr double max_time_scale = 1000;

/// `ns` nanoseconds as a duration, held to the range of durations (NaN gives 0), so
/// that no length, however it was computed, overflows into a wrong one.
std::chrono::nanoseconds saturated_ns(double ns);
/// a + b held to the range of durations.
std::chrono::nanoseconds saturated_sum(std::chrono::nanoseconds a, std::chrono::nanoseconds b);

class Clock {
 public:
  using duration = std::chrono::nanoseconds;
  /// `time_scale` multiplies every length of the program's own; 0 takes no time at all.
  /// The settings hold it to 0 to max_time_scale.
  explicit Clock(double time_scale = 1.0) : time_scale_(time_scale) {}
  virtual ~Clock() = default;
  Clock(const Clock&) = delete;
  Clock& operator=(const Clock&) = delete;

  /// Time since the clock's start.
  virtual duration now() const = 0;
  /// A cheaper reading that may lag now() by up to a clock tick (1 to 10 ms):
  /// for the pacing checks made once per entry.
  virtual duration coarse_now() const { return now(); }
  /// Returns once now() >= t. A virtual clock moves to t at once.
  virtual void sleep_until(duration t) = 0;
  /// With `lock` held: returns once `done()` holds, woken through `changed`, or once
  /// now() >= t, whichever comes first, so that a thread that keeps time on this clock
  /// still sees an end at once. This one, for a clock that moves only when slept on:
  /// unless done() holds, the clock is slept on until t, with `lock` let go meanwhile.
  virtual void wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& changed, duration t,
                          const std::function<bool()>& done) {
    (void)changed;
    if (done()) return;
    lock.unlock();
    sleep_until(t);
    lock.lock();
  }
  /// Starts `body` on a thread of its own that keeps time on this clock, the way the
  /// host wants its threads (the session's thread keeps the signals). An empty thread
  /// when time on this clock cannot be kept from a second thread, as on a virtual clock
  /// that moves only when slept on: the tone player then acts on its caller's calls.
  virtual std::thread start_thread(std::function<void()> body) = 0;

  double time_scale() const { return time_scale_; }
  /// How long `length` of the program's own time lasts on this clock.
  duration scaled(duration length) const {
    return saturated_ns(static_cast<double>(length.count()) * time_scale_);
  }

 private:
  double time_scale_;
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

/// A counted loop spread over real time, as Pacer spreads it: `step(k)` for k = 1 to
/// `steps`, until one returns false. True when every step ran.
template <typename Step>
bool paced_loop(Clock& clock, Clock::duration total, std::uint32_t steps, Step step) {
  Pacer pacer(clock, total, steps);
  for (std::uint32_t k = 1; k <= steps; ++k) {
    if (!step(k)) return false;
    pacer.after_step(k);
  }
  return true;
}

/// A moment on the local clock, as a DIR line gives it: a date and a time of day.
struct LocalTime {
  int year = 0;
  int month = 0;   // 1 to 12
  int day = 0;     // 1 to 31
  int hour = 0;    // 0 to 23
  int minute = 0;
  int second = 0;
  bool operator==(const LocalTime&) const = default;
};

}  // namespace zb
