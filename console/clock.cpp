#include "console/clock.h"

#include <algorithm>

namespace zb {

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
