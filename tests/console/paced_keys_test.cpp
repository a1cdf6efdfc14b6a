#include "console/paced_keys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string_view>

#include "support/scripted_keys.h"
#include "support/virtual_clock.h"

namespace zb::test {
namespace {

using std::chrono::milliseconds;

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

// A redirected input of `bytes` that then ends, counting the polls that reach it; on a
// clock that counts its readings.
struct EndingInput final : KeySource {
  explicit EndingInput(std::string_view bytes) : left(bytes) {}
  bool redirected() const override { return true; }
  std::optional<KeyEvent> poll() override {
    ++polls;
    if (left.empty()) return std::nullopt;
    const KeyEvent e = KeyEvent::character(static_cast<std::uint8_t>(left.front()));
    left.remove_prefix(1);
    return e;
  }
  std::optional<KeyEvent> wait() override { return poll(); }
  void discard_typeahead() override {}
  bool take_waiting(std::uint8_t) override { return false; }
  bool ended() const override { return left.empty(); }
  std::string_view left;
  int polls = 0;
};

struct CountedClock final : Clock {
  duration now() const override {
    ++readings;
    return at;
  }
  void sleep_until(duration t) override { at = std::max(at, t); }
  std::thread start_thread(std::function<void()>) override { return {}; }
  duration at{};
  mutable int readings = 0;
};

// Once the source has ended, nothing can come: polls ask neither it nor the clock, as
// a run with its standard input at its end polls once per entry for nothing.
TEST(PacedKeysTest, AnEndedSourceIsAskedNoMoreAndTheClockNotRead) {
  CountedClock clock;
  auto input = std::make_unique<EndingInput>("ab");
  EndingInput* source = input.get();
  PacedKeys keys(std::move(input), clock, milliseconds(2));
  EXPECT_EQ(keys.poll(), KeyEvent::character('a'));
  EXPECT_EQ(keys.poll(), KeyEvent::character('b'));
  EXPECT_FALSE(keys.ended());
  EXPECT_EQ(keys.poll(), std::nullopt);  // the end, found by asking
  EXPECT_EQ(source->polls, 3);
  EXPECT_TRUE(keys.ended());
  const int readings = clock.readings;
  for (int i = 0; i < 5; ++i) {
    clock.at += milliseconds(10);
    EXPECT_EQ(keys.poll(), std::nullopt);
  }
  EXPECT_EQ(source->polls, 3);
  EXPECT_EQ(clock.readings, readings);
  EXPECT_EQ(keys.wait(), std::nullopt);  // a wait still goes through
  EXPECT_EQ(source->polls, 4);
}

}  // namespace
}  // namespace zb::test
