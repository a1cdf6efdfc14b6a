#include "console/clock.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zb {

std::chrono::nanoseconds saturated_ns(double ns) {
  using rep = std::chrono::nanoseconds::rep;
  // The greatest double below 2^63: every double under it converts exactly.
  constexpr double top = 9223372036854774784.0;
  if (std::isnan(ns)) return std::chrono::nanoseconds(0);
  if (ns >= top) return std::chrono::nanoseconds::max();
  if (ns <= -top) return std::chrono::nanoseconds::min();
  return std::chrono::nanoseconds(static_cast<rep>(ns));
}

std::chrono::nanoseconds saturated_sum(std::chrono::nanoseconds a, std::chrono::nanoseconds b) {
  std::chrono::nanoseconds::rep sum;
  if (!__builtin_add_overflow(a.count(), b.count(), &sum)) return std::chrono::nanoseconds(sum);
  return b.count() > 0 ? std::chrono::nanoseconds::max() : std::chrono::nanoseconds::min();
}

Pacer::Pacer(Clock& clock, Clock::duration total, std::uint32_t steps)
    : clock_(clock), start_(clock.now()), total_(std::max(total, Clock::duration::zero())), steps_(steps == 0 ? 1 : steps) {}

void Pacer::after_step(std::uint32_t k) {
  if (total_.count() == 0) return;
  // Wake about every 2 ms of the loop's length: smooth enough, and cheap.
  const auto per_step = total_ / steps_;
  const std::uint32_t every =
      per_step.count() > 0 ? static_cast<std::uint32_t>(std::max<std::int64_t>(1, 2'000'000 / per_step.count())) : steps_;
  if (k % every != 0 && k != steps_) return;
  // total * k / steps exactly, without the product overflowing: k <= steps keeps the
  // result <= total, and the remainder's product stays below 2^64.
  const std::uint64_t at = std::min(k, steps_);
  const auto total = static_cast<std::uint64_t>(total_.count());
  const auto part = total / steps_ * at + total % steps_ * at / steps_;
  clock_.sleep_until(saturated_sum(start_, Clock::duration(static_cast<Clock::duration::rep>(part))));
}

}  // namespace zb
