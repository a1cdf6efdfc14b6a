#pragma once
// Key polls paced in time, so a loop that polls once per entry does not pay a system
// call per entry.

#include <memory>

#include "console/clock.h"
#include "console/key_source.h"

namespace zb {

/// How often a poll that found nothing may ask the terminal again, read on the coarse
/// clock (so in practice once a clock tick, 1 to 10 ms). A key is then seen at most
/// that late, far below what a person can notice.
inline constexpr std::chrono::milliseconds key_poll_interval{2};

/// Passes poll() on to the source underneath at most once per `interval` after a poll
/// that found nothing; until then poll() gives nullopt at no cost. A poll that found a
/// key lets the next one through at once, so keys typed together come in one go.
/// wait() and discard_typeahead() go straight through and start the pacing afresh.
class PacedKeys final : public KeySource {
 public:
  PacedKeys(std::unique_ptr<KeySource> keys, const Clock& clock,
            Clock::duration interval = key_poll_interval);

  bool redirected() const override { return keys_->redirected(); }
  std::optional<KeyEvent> poll() override;
  std::optional<KeyEvent> wait() override;
  void discard_typeahead() override;
  bool take_waiting(std::uint8_t ch) override { return keys_->take_waiting(ch); }
  bool ended() const override { return keys_->ended(); }

 private:
  std::unique_ptr<KeySource> keys_;
  const Clock& clock_;
  Clock::duration interval_;
  bool paced_ = false;          // the last poll found nothing
  Clock::duration next_poll_{};  // when the source may be asked again
};

}  // namespace zb
