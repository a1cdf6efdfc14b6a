// The start beep and the siren as the speaker plays them, in whole sessions.
#include <gtest/gtest.h>

#include "support/session_harness.h"

namespace zb {
namespace {

using Heard = std::vector<std::pair<std::uint16_t, std::uint64_t>>;

// A whole session, with the speaker's periods recorded.
using HeardSession = test::SessionHarness;

// One siren step around `base`: a tone of 10 periods and six of 1.
Heard siren_step(int base) {
  Heard h{{static_cast<std::uint16_t>(1193180 / base), 10}};
  for (int offset : {-10, 10, -30, 30, -50, 50}) {
    h.emplace_back(static_cast<std::uint16_t>(1193180 / (base + offset)), 1);
  }
  return h;
}

TEST(EffectsTest, FiveSirensOfFourHundredTwentyTonesEachWithSilenceBetween) {
  HeardSession s("missing.lst");
  EXPECT_EQ(s.run(), 1);
  Heard one;
  for (int cycle = 0; cycle < 15; ++cycle) {
    for (int base : {3000, 2400, 1800, 1200}) {
      const Heard step = siren_step(base);
      one.insert(one.end(), step.begin(), step.end());
    }
  }
  ASSERT_EQ(one.size(), 420u);
  Heard five;
  for (int i = 0; i < 5; ++i) five.insert(five.end(), one.begin(), one.end());
  EXPECT_EQ(s.sink.tones(), five);
  EXPECT_EQ(s.sink.periods.size(), 5u * 960);
  // Each siren sounds without a break and ends before the pause that follows it.
  EXPECT_EQ(s.sink.idles, 5);
  for (std::size_t i = 1; i < s.sink.periods.size(); ++i) {
    const std::uint64_t step = s.sink.periods[i].k - s.sink.periods[i - 1].k;
    if (i % 960 != 0) {
      ASSERT_EQ(step, 1u) << i;
    } else {
      EXPECT_GT(step, 300u) << i;  // a pause of about 0.6 s is about 350 periods
    }
  }
}

TEST(EffectsTest, KeyEndsTheSirenButQueuedTonesPlayOut) {
  HeardSession s("missing.lst");
  s.keys.after_polls(10, KeyEvent::character(13));
  EXPECT_EQ(s.run(), 1);
  // Ten whole steps before the eleventh poll saw the key, the last tones still
  // sounding when it did.
  Heard ten;
  for (int i = 0; i < 10; ++i) {
    const Heard step = siren_step(3000 - 600 * (i % 4));
    ten.insert(ten.end(), step.begin(), step.end());
  }
  EXPECT_EQ(s.sink.tones(), ten);
  EXPECT_EQ(s.sink.periods.size(), 10u * 16);
}

TEST(EffectsTest, KeyTypedBeforeTheAlarmLeavesTheSpeakerSilent) {
  HeardSession s("missing.lst");
  s.keys.type("\r");
  EXPECT_EQ(s.run(), 1);
  EXPECT_TRUE(s.sink.periods.empty());
}

TEST(EffectsTest, StartBeepSoundsWhileTheLineEntryWaits) {
  HeardSession s("");
  s.keys.key(KeyEvent::character(13), std::chrono::milliseconds(20));  // mid-beep
  EXPECT_EQ(s.run(), 3);  // an empty name: broken off
  EXPECT_EQ(s.sink.tones(), (Heard{{596, 33}}));
}

}  // namespace
}  // namespace zb
