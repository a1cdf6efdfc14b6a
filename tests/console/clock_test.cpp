// Lengths of time as the program computes them: the time scale never makes one overflow.
#include "console/clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>

#include "support/virtual_clock.h"

namespace zb {
namespace {

using namespace std::chrono_literals;
using ns = std::chrono::nanoseconds;

TEST(ClockTest, LengthsAreHeldToTheRangeOfDurations) {
  EXPECT_EQ(saturated_ns(1.5e9), 1500ms);
  EXPECT_EQ(saturated_ns(1e300), ns::max());
  EXPECT_EQ(saturated_ns(std::numeric_limits<double>::infinity()), ns::max());
  EXPECT_EQ(saturated_ns(-1e300), ns::min());
  EXPECT_EQ(saturated_ns(std::numeric_limits<double>::quiet_NaN()), 0ns);
  EXPECT_EQ(saturated_sum(ns::max() - 1s, 2s), ns::max());
  EXPECT_EQ(saturated_sum(ns::min() + 1s, -2s), ns::min());
  EXPECT_EQ(saturated_sum(1s, 2s), 3s);
}

TEST(ClockTest, TheGreatestScaleStretchesTheLongestLengthExactlyAndAnyOtherNoFurther) {
  const test::VirtualClock slowest(max_time_scale);
  // The longest tone, 65535 tone periods of 2048 cycles of 1193180 Hz.
  const ns longest_tone{1'000'000'000LL * 65535 * 2048 / 1193180};
  EXPECT_EQ(slowest.scaled(longest_tone), longest_tone * 1000);
  EXPECT_EQ(slowest.scaled(12s), 12000s);
  const test::VirtualClock beyond(1e300);
  EXPECT_EQ(beyond.scaled(1ns), ns::max());
}

TEST(ClockTest, APacedLoopOfTheLongestLengthEndsWhereItShould) {
  test::VirtualClock clock;
  clock.advance(1s);
  // start + total * k / steps would overflow as a product of durations.
  const ns total = ns::max() / 4;
  Pacer pacer(clock, total, 20000);
  pacer.after_step(10000);
  EXPECT_NEAR(static_cast<double>(clock.now().count()), static_cast<double>((1s + total / 2).count()), 1e6);
  pacer.after_step(20000);
  EXPECT_EQ(clock.now(), 1s + total);
}

}  // namespace
}  // namespace zb
