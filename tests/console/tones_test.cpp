#include "console/tones.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <csignal>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <limits>
#include <string>
#include <vector>

#include "console/failure.h"
#include "host/common/real_clock.h"
#include "support/failure_of.h"
#include "support/recording_sink.h"
#include "support/siren_tones.h"
#include "support/virtual_clock.h"

namespace zb::test {
namespace {

using Heard = std::vector<std::pair<std::uint16_t, std::uint64_t>>;

constexpr double period_ns = 1e9 * 2048 / 1193180;
// The time of the tone player's j-th action after a start at time 0.
Clock::duration at_action(std::uint64_t j) {
  return Clock::duration(std::llround(static_cast<double>(j) * period_ns));
}
std::uint16_t divisor_of(int hz) { return static_cast<std::uint16_t>(1193180 / hz); }

// The tone player on a virtual clock, driven by the caller: deterministic, and the
// clock tells when each call returned.
struct VirtualTones : ::testing::Test {
  VirtualClock clock;
  RecordingSink sink;
  Tones tones{clock, sink, ToneDrive::on_caller};
};

TEST_F(VirtualTones, StartBeepReturnsAtOnceAndSoundsThirtyThreePeriods) {
  tones.sound_tone(2000, 1);
  EXPECT_EQ(clock.now(), Clock::duration(0));
  EXPECT_TRUE(sink.periods.empty());  // queued, not yet sounding
  tones.wait_until_stopped();
  EXPECT_EQ(sink.tones(), (Heard{{596, 33}}));
  // Taken at the first action, ended at the 34th, when the empty queue stops the player.
  EXPECT_EQ(clock.now(), at_action(34));
  tones.wait_until_stopped();  // stopped: the bell would not wait
  EXPECT_EQ(clock.now(), at_action(34));
  EXPECT_EQ(sink.idles, 1);
  EXPECT_EQ(sink.stops, 0);
}

TEST_F(VirtualTones, SevenCallRunIsSixteenPeriodsBackToBack) {
  const std::pair<int, float> calls[] = {{3000, 0.3f}, {2990, 0.03f}, {3010, 0.03f},
                                         {2970, 0.03f}, {3030, 0.03f}, {2950, 0.03f},
                                         {3050, 0.03f}};
  std::vector<Clock::duration> returned;
  for (auto [hz, ticks] : calls) {
    tones.sound_tone(static_cast<std::int16_t>(hz), ticks);
    returned.push_back(clock.now());
  }
  // The first two at once; the third when the 10-period tone has one period left; the
  // others as soon as each one-period tone starts.
  const std::vector<Clock::duration> expected = {at_action(0),  at_action(0),  at_action(10),
                                                 at_action(11), at_action(12), at_action(13),
                                                 at_action(14)};
  EXPECT_EQ(returned, expected);
  Heard heard;
  for (auto [hz, ticks] : calls) heard.emplace_back(divisor_of(hz), ticks > 0.1f ? 10 : 1);
  // On the last return the fifth tone sounds its one period; the last call's own tone
  // and the one before it still wait.
  EXPECT_EQ(sink.tones(), Heard(heard.begin(), heard.end() - 2));
  EXPECT_EQ(sink.periods.size(), 14u);
  tones.wait_until_stopped();
  EXPECT_EQ(sink.tones(), heard);
  EXPECT_EQ(sink.periods.size(), 16u);
  EXPECT_EQ(sink.periods.back().k, 15u);
}

TEST_F(VirtualTones, LengthsInTonePeriods) {
  const std::pair<float, std::uint64_t> table[] = {
      {1.0f, 33},       {0.3f, 10},       {0.03f, 1},     {0.5f, 16},
      {2.5f, 82},       {1985.0f, 65505}, {1986.0f, 65535}, {65535.0f, 65535},
      {65535.4f, 65535}, {65534.5f, 65535}};
  for (auto [ticks, periods] : table) {
    RecordingSink s;
    VirtualClock c;
    Tones t(c, s, ToneDrive::on_caller);
    t.sound_tone(1000, ticks);
    t.wait_until_stopped();
    EXPECT_EQ(s.tones(), (Heard{{1193, periods}})) << ticks;
  }
}

TEST_F(VirtualTones, BadArgumentsFailAndLeaveTheQueueAlone) {
  tones.sound_tone(1000, 1);
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    int hz;
    float ticks;
    Failure failure;
  } table[] = {
      {1000, -0.4f, failure::illegal_function_call},          {1000, -0.0f, failure::illegal_function_call},        {1000, -inf, failure::illegal_function_call},
      {1000, 65535.5f, failure::illegal_function_call},       {1000, 65536.0f, failure::illegal_function_call},     {1000, 2147483520.0f, failure::illegal_function_call},
      {1000, 2147483648.0f, failure::overflow},  {1000, inf, failure::overflow},
      {1000, std::numeric_limits<float>::quiet_NaN(), failure::overflow},
      {36, 1, failure::illegal_function_call},                {1, 1, failure::illegal_function_call},               {-1, 1, failure::illegal_function_call},
      {-32768, 1, failure::illegal_function_call},
  };
  for (const auto& c : table) {
    EXPECT_EQ(failure_of([&] { tones.sound_tone(static_cast<std::int16_t>(c.hz), c.ticks); }),
              c.failure)
        << c.hz << " " << c.ticks;
  }
  EXPECT_EQ(clock.now(), Clock::duration(0));
  EXPECT_TRUE(sink.periods.empty());  // the queued tone is still to come, whole
  EXPECT_EQ(sink.stops, 0);
  tones.wait_until_stopped();
  EXPECT_EQ(sink.tones(), (Heard{{1193, 33}}));  // the one tone queued before them
}

TEST_F(VirtualTones, BadFrequencyFailsOnlyAfterTheWait) {
  tones.sound_tone(1000, 1);
  tones.sound_tone(1000, 1);
  EXPECT_EQ(failure_of([&] { tones.sound_tone(36, 1); }), failure::illegal_function_call);
  // Waited until the first tone had one period left; nothing was queued.
  EXPECT_EQ(clock.now(), at_action(33));
  tones.wait_until_stopped();
  EXPECT_EQ(sink.tones(), (Heard{{1193, 66}}));  // the two good ones, back to back
}

TEST_F(VirtualTones, FrequencyLimitsAndDivisors) {
  const std::pair<int, std::uint16_t> table[] = {
      {37, 32248}, {2000, 596}, {32767, 36}, {0, silent_divisor}};
  for (auto [hz, divisor] : table) {
    RecordingSink s;
    VirtualClock c;
    Tones t(c, s, ToneDrive::on_caller);
    t.sound_tone(static_cast<std::int16_t>(hz), 0.03f);
    t.wait_until_stopped();
    EXPECT_EQ(s.tones(), (Heard{{divisor, 1}})) << hz;
  }
}

TEST_F(VirtualTones, TooShortADurationChangesNothing) {
  tones.sound_tone(1000, 1);
  tones.sound_tone(1500, 1);
  clock.advance(at_action(5));
  tones.sound_tone(1000, 0.02f);
  EXPECT_EQ(clock.now(), at_action(5));
  tones.wait_until_stopped();
  // The sounding tone and the one waiting play out whole, with nothing added.
  EXPECT_EQ(sink.tones(), (Heard{{1193, 33}, {795, 33}}));
  EXPECT_EQ(sink.periods.back().k, 65u);
  EXPECT_EQ(sink.stops, 0);
}

TEST_F(VirtualTones, ZeroDurationSilencesEverythingAtOnce) {
  tones.sound_tone(1000, 1);
  tones.sound_tone(1500, 1);
  tones.sound_tone(2000, 1);  // waits until the first has one period left
  const Clock::duration then = clock.now();
  tones.sound_tone(1000, 0);
  EXPECT_EQ(clock.now(), then);
  EXPECT_EQ(sink.stops, 1);
  tones.wait_until_stopped();  // the player has stopped: nothing to wait for
  EXPECT_EQ(clock.now(), then);
  clock.advance(std::chrono::seconds(1));
  tones.wait_until_stopped();
  // The waiting tones never sounded.
  EXPECT_EQ(sink.tones(), (Heard{{1193, 33}}));
  // Nor does anything of them come before a tone queued afterwards.
  tones.sound_tone(3000, 0.03f);
  tones.wait_until_stopped();
  EXPECT_EQ(sink.tones(), (Heard{{1193, 33}, {397, 1}}));
}

TEST_F(VirtualTones, SilentGapThenTheNextToneWhenItEnds) {
  tones.sound_tone(0, 1);
  tones.sound_tone(1000, 0.3f);
  tones.wait_until_stopped();
  EXPECT_EQ(sink.tones(), (Heard{{silent_divisor, 33}, {1193, 10}}));
}

TEST_F(VirtualTones, SilenceBetweenRunsKeepsItsPlaceOnTheTimeline) {
  tones.sound_tone(2000, 1);
  tones.wait_until_stopped();                // sounded as periods 0 to 32
  clock.sleep_until(at_action(1000));
  tones.sound_tone(2000, 0.03f);             // first action at 1001: period 1000
  tones.wait_until_stopped();
  ASSERT_EQ(sink.periods.size(), 34u);
  EXPECT_EQ(sink.periods[32].k, 32u);
  EXPECT_EQ(sink.periods[33].k, 1000u);
  EXPECT_EQ(sink.idles, 2);
}

TEST_F(VirtualTones, RunRestartedALittleLateFollowsOnWithoutAGap) {
  const struct {
    int late;
    std::uint64_t second_k;
  } table[] = {{0, 33}, {1, 33}, {5, 33}, {6, 40}, {10, 44}};
  for (auto [late, second_k] : table) {
    RecordingSink s;
    VirtualClock c;
    Tones t(c, s, ToneDrive::on_caller);
    t.sound_tone(2000, 1);
    t.wait_until_stopped();  // periods 0 to 32; stopped at the 34th action
    c.advance(at_action(late));
    t.sound_tone(1000, 1);
    t.wait_until_stopped();
    ASSERT_EQ(s.periods.size(), 66u);
    EXPECT_EQ(s.periods[33].k, second_k) << late;
  }
}

TEST(TonesAtScaleZero, TakeNoTimeAndKeepTheTimelineWhole) {
  VirtualClock clock(0.0);
  RecordingSink sink;
  Tones tones(clock, sink);
  tones.sound_tone(2000, 1);
  tones.wait_until_stopped();
  EXPECT_EQ(sink.tones(), (Heard{{596, 33}}));  // the whole tone has played already
  tones.sound_tone(3000, 0.3f);
  tones.wait_until_stopped();
  EXPECT_EQ(clock.now(), Clock::duration(0));
  EXPECT_EQ(sink.tones(), (Heard{{596, 33}, {397, 10}}));
  EXPECT_EQ(sink.periods.back().k, 42u);  // no gap between the two runs
}

TEST(RoundToInt16, HalvesToEvenAndOverflow) {
  const std::pair<double, int> table[] = {
      {2.5, 2},          {3.5, 4},         {-2.5, -2},       {-3.5, -4},  {0.49, 0},
      {2.51, 3},         {32767.4, 32767}, {32766.5, 32766}, {-32768.5, -32768},
      {3000.0f + -50.0f, 2950}};
  for (auto [x, r] : table) EXPECT_EQ(round_to_int16(x), r) << x;
  const double overflowing[] = {32767.5, 32768, -32768.6, -32769, 1e10,
                                std::numeric_limits<double>::quiet_NaN()};
  for (double x : overflowing) EXPECT_EQ(failure_of([&] { round_to_int16(x); }), failure::overflow) << x;
}

// The same rules with the player on its own thread.
TEST(TonePlayerThread, SirenAtScaleZeroIsNineHundredSixtyPeriods) {
  RealClock clock(0.0);
  RecordingSink sink;
  {
    Tones tones(clock, sink, ToneDrive::thread);
    sound_siren_steps(tones);
    tones.wait_until_stopped();
    // Stopped because every period has sounded, before anything could cut it off.
    EXPECT_EQ(sink.periods.size(), 960u);
    EXPECT_EQ(sink.stops, 0);
  }
  EXPECT_EQ(sink.periods.size(), 960u);
  EXPECT_EQ(sink.periods.back().k, 959u);
  const Heard heard = sink.tones();
  ASSERT_EQ(heard.size(), 420u);
  EXPECT_EQ(heard[0], (std::pair<std::uint16_t, std::uint64_t>{397, 10}));
  EXPECT_EQ(heard[7], (std::pair<std::uint16_t, std::uint64_t>{497, 10}));
  EXPECT_EQ(heard[419], (std::pair<std::uint16_t, std::uint64_t>{divisor_of(1250), 1}));
}

TEST(TonePlayerThread, RealTimeBeepAndStopFromTheCaller) {
  RealClock clock;
  RecordingSink sink;
  Tones tones(clock, sink, ToneDrive::thread);
  tones.sound_tone(2000, 1);
  tones.wait_until_stopped();
  EXPECT_EQ(sink.tones(), (Heard{{596, 33}}));
  tones.sound_tone(1000, 100);  // about 5.7 s, cut off at once
  tones.sound_tone(1000, 0);
  EXPECT_EQ(sink.stops, 1);
  const std::size_t before = sink.periods.size();
  // Nothing of the long tone is left: a beep queued now is the only thing heard.
  tones.sound_tone(2000, 1);
  tones.wait_until_stopped();
  ASSERT_EQ(sink.periods.size(), before + 33);
  for (std::size_t i = before; i < sink.periods.size(); ++i) EXPECT_EQ(sink.periods[i].divisor, 596) << i;
  EXPECT_EQ(sink.stops, 1);
}

TEST(TonePlayerThread, DestructorCutsOffTheSound) {
  RealClock clock;
  RecordingSink sink;
  {
    Tones tones(clock, sink, ToneDrive::thread);
    tones.sound_tone(1000, 100);
  }
  EXPECT_EQ(sink.stops, 1);
}

// Each thread of this process, by id, and whether it blocks SIGTERM, from /proc.
std::map<std::string, bool> threads_blocking_sigterm() {
  std::map<std::string, bool> threads;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream status(task.path() / "status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("SigBlk:", 0) != 0) continue;
      const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
      threads[task.path().filename()] = (mask & (1ull << (SIGTERM - 1))) != 0;
    }
  }
  return threads;
}

TEST(TonePlayerThread, LeavesSignalsToTheSessionThread) {
  const auto before = threads_blocking_sigterm();
  RealClock clock;
  RecordingSink sink;
  Tones tones(clock, sink);  // a real clock at a time scale above 0: a thread of its own
  // Every thread started since blocks the signal (a sanitizer may start one of its own
  // beside the player's).
  int started = 0;
  for (const auto& [id, blocks] : threads_blocking_sigterm()) {
    if (before.count(id)) continue;
    ++started;
    EXPECT_TRUE(blocks) << "thread " << id;
  }
  EXPECT_GE(started, 1);
  // The creating thread's own mask is as it was.
  sigset_t now;
  pthread_sigmask(SIG_BLOCK, nullptr, &now);
  EXPECT_FALSE(sigismember(&now, SIGTERM));
}

}  // namespace
}  // namespace zb::test

namespace zb::test {
namespace {

// A virtual clock that stands still and starts real threads: a tone period never ends
// on it, so a player that slept on it for the period would not see the end.
class StillClock final : public Clock {
 public:
  explicit StillClock(double time_scale) : Clock(time_scale) {}
  duration now() const override { return duration(0); }
  void sleep_until(duration) override { ++sleeps_; }
  void wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& changed, duration,
                  const std::function<bool()>& done) override {
    ++waits_;
    changed.wait(lock, done);
  }
  std::thread start_thread(std::function<void()> body) override { return std::thread(std::move(body)); }
  int sleeps() const { return sleeps_.load(); }
  /// Until the player has begun to wait out its first period, one way or the other.
  void wait_for_the_player() const {
    while (sleeps_.load() + waits_.load() == 0) std::this_thread::yield();
  }

 private:
  std::atomic<int> sleeps_ = 0;
  std::atomic<int> waits_ = 0;
};

// At the greatest time scale a period lasts 1.7 s; the end of the program comes in the
// middle of one and must not wait it out.
TEST(TonePlayerThread, SeesTheEndDuringAPeriodThroughTheClock) {
  StillClock clock(max_time_scale);
  RecordingSink sink;
  {
    Tones tones(clock, sink, ToneDrive::thread);
    tones.sound_tone(440, 18.2f);
    clock.wait_for_the_player();
    EXPECT_TRUE(sink.periods.empty());  // in the middle of its first period
    tones.stop();
    EXPECT_EQ(sink.stops, 1);
    tones.sound_tone(880, 18.2f);
  }  // the destructor returns only once the player has seen the end
  EXPECT_EQ(clock.sleeps(), 0) << "the player slept on the clock instead of waiting for it";
}

}  // namespace
}  // namespace zb::test
