// The listing loop's watch on a line's read, on scripted keys and a virtual clock.
#include "session/key_watch.h"

#include <gtest/gtest.h>

#include <chrono>

#include "support/session_harness.h"

namespace zb::test {
namespace {

using namespace std::chrono_literals;

// The watch of a long line's read: no key is looked at in its first second; after it,
// a key waiting then or pressed later gives the line up, taken as poll_key takes it.
TEST(KeyWatchTest, AKeyGivesTheLineUpOnceTheReadHasLastedASecond) {
  SessionHarness rig("", {true, true});
  KeyWatch watch(*rig.keyboard, rig.clock);
  rig.keys.key(KeyEvent::character('k'), 200ms);
  EXPECT_FALSE(watch.give_up(true));  // the line begins
  rig.clock.advance(500ms);
  EXPECT_FALSE(watch.give_up(false));  // the key waits, the second is not over
  EXPECT_EQ(rig.keys.taken(), 0u);
  rig.clock.advance(500ms);
  EXPECT_TRUE(watch.give_up(false));
  EXPECT_EQ(rig.keys.taken(), 1u);

  EXPECT_FALSE(watch.give_up(true));  // the next line's read: the second starts again
  rig.clock.advance(2s);
  EXPECT_FALSE(watch.give_up(false));  // no key
  rig.keys.key(KeyEvent::character('x'), rig.clock.now());
  EXPECT_TRUE(watch.give_up(false));
  // A key the keyboard discards gives nothing up, as between lines.
  EXPECT_FALSE(watch.give_up(true));
  rig.clock.advance(1s);
  rig.keys.key(KeyEvent::break_key(), rig.clock.now());
  EXPECT_FALSE(watch.give_up(false));
  // A line that begins a second after the last one began is timed from its own start.
  rig.keys.key(KeyEvent::character('y'), rig.clock.now());
  EXPECT_FALSE(watch.give_up(true));
  EXPECT_EQ(rig.keys.left(), 1u);
}

// Between lines any key gives the next line up, at once, taken as poll_key takes it.
TEST(KeyWatchTest, AKeyBetweenLinesGivesTheNextLineUp) {
  SessionHarness rig("", {true, true});
  KeyWatch watch(*rig.keyboard, rig.clock);
  EXPECT_FALSE(watch.line_at_hand());
  rig.keys.key(KeyEvent::break_key(), rig.clock.now());
  EXPECT_FALSE(watch.line_at_hand());  // discarded, as by poll_key
  rig.keys.key(KeyEvent::character('k'), rig.clock.now());
  EXPECT_TRUE(watch.line_at_hand());
  EXPECT_EQ(rig.keys.left(), 0u);
  EXPECT_FALSE(watch.line_at_hand());
}

}  // namespace
}  // namespace zb::test
