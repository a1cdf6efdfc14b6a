#include "console/clock.h"

#include <algorithm>
#include <cerrno>
#include <ctime>

namespace zb {

namespace {
std::int64_t monotonic_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}
}  // namespace

std::chrono::nanoseconds coarse_monotonic() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

RealClock::RealClock() : origin_ns_(monotonic_ns()) {}

Clock::duration RealClock::now() const { return duration(monotonic_ns() - origin_ns_); }

Clock::duration RealClock::coarse_now() const { return coarse_monotonic() - duration(origin_ns_); }

void RealClock::sleep_until(duration t) {
  const std::int64_t abs = origin_ns_ + t.count();
  timespec ts{static_cast<time_t>(abs / 1'000'000'000), static_cast<long>(abs % 1'000'000'000)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
  }
}

Pacer::Pacer(Clock& clock, Clock::duration total, std::uint32_t steps)
    : clock_(clock), start_(clock.now()), total_(total), steps_(steps == 0 ? 1 : steps) {}

void Pacer::after_step(std::uint32_t k) {
  if (total_.count() == 0) return;
  // Wake about every 2 ms of the loop's length: smooth enough, and cheap.
  const auto per_step = total_ / steps_;
  const std::uint32_t every =
      per_step.count() > 0 ? static_cast<std::uint32_t>(std::max<std::int64_t>(1, 2'000'000 / per_step.count())) : steps_;
  if (k % every != 0 && k != steps_) return;
  clock_.sleep_until(start_ + total_ * k / steps_);
}

}  // namespace zb
