/*
 * Checks how PacedKeys spaces out its questions to a key source, using a scripted source and a
 * clock that the tests advance by hand. Once a poll finds nothing, polls within the 2 ms interval
 * answer empty without reaching the source; a poll that finds a key starts no interval. The
 * source's count of empty polls shows whether it was asked, which the returned value alone cannot.
 */
#include "console/paced_keys.h"

#include <gtest/gtest.h>

#include <memory>

#include "support/scripted_keys.h"
#include "support/virtual_clock.h"

namespace zb::test {
namespace {

using std::chrono::milliseconds;

// The paced keys own the script, so the plain pointer to it is borrowed and valid while keys
// lives. The clock is declared first and so destroyed last, after the keys that use it.
struct Paced {
  VirtualClock clock;
  ScriptedKeys* script = nullptr;
  std::unique_ptr<PacedKeys> keys;
  Paced() {
    auto s = std::make_unique<ScriptedKeys>(&clock);
    script = s.get();
    keys = std::make_unique<PacedKeys>(std::move(s), clock, milliseconds(2));
  }
};

TEST(PacedKeysTest, AnEmptyPollHoldsTheNextOnesBackForTheInterval) {
  Paced p;
  p.script->type("a", milliseconds(1));
  EXPECT_EQ(p.keys->poll(), std::nullopt);  // asks the source: nothing yet
  EXPECT_EQ(p.script->empty_polls(), 1u);
  p.clock.advance(milliseconds(1));  // the key is there, but the interval is not over
  EXPECT_EQ(p.keys->poll(), std::nullopt);
  EXPECT_EQ(p.keys->poll(), std::nullopt);
  EXPECT_EQ(p.script->empty_polls(), 1u);  // the source was not asked again
  EXPECT_EQ(p.script->taken(), 0u);
  p.clock.advance(milliseconds(1));
  EXPECT_EQ(p.keys->poll(), KeyEvent::character('a'));
}

TEST(PacedKeysTest, KeysTypedTogetherComeWithoutPacing) {
  Paced p;
  p.script->type("xyz");
  EXPECT_EQ(p.keys->poll(), KeyEvent::character('x'));
  EXPECT_EQ(p.keys->poll(), KeyEvent::character('y'));
  EXPECT_EQ(p.keys->poll(), KeyEvent::character('z'));
  EXPECT_EQ(p.keys->poll(), std::nullopt);
  EXPECT_EQ(p.script->empty_polls(), 1u);
}

TEST(PacedKeysTest, WaitAndDiscardGoStraightThroughAndEndThePacing) {
  Paced p;
  EXPECT_EQ(p.keys->poll(), std::nullopt);
  p.script->type("w").type("d").type("p");
  EXPECT_EQ(p.keys->wait(), KeyEvent::character('w'));
  EXPECT_EQ(p.keys->poll(), KeyEvent::character('d'));  // no interval after a wait
  EXPECT_EQ(p.keys->poll(), KeyEvent::character('p'));
  EXPECT_EQ(p.keys->poll(), std::nullopt);
  p.script->type("q");
  p.keys->discard_typeahead();
  EXPECT_EQ(p.script->left(), 0u);
  EXPECT_FALSE(p.keys->redirected());
}

// The source's end is the paced keys' end.
TEST(PacedKeysTest, TheSourcesEndIsTheirs) {
  Paced p;
  p.script->type("a").end_input();
  EXPECT_FALSE(p.keys->ended());
  EXPECT_EQ(p.keys->poll(), KeyEvent::character('a'));
  EXPECT_TRUE(p.keys->ended());
}

}  // namespace
}  // namespace zb::test
