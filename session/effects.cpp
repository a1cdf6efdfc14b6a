// Timing effects: the start beep, the pause and the siren.
#include <array>
#include <chrono>

#include "session/session.h"

namespace zb {

namespace {
// A pause counts to 15000; at time scale 1 the count takes about this long.
constexpr std::chrono::milliseconds pause_length{600};
constexpr std::uint32_t pause_count = 15000;

struct SirenTone {
  float offset;
  float ticks;
};
// One step of the siren around its base frequency.
constexpr std::array<SirenTone, 7> siren_step{{
    {0, 0.3f}, {-10, 0.03f}, {10, 0.03f}, {-30, 0.03f}, {30, 0.03f}, {-50, 0.03f}, {50, 0.03f}}};
}  // namespace

void Session::start_beep() { c_.tones.sound_tone(2000, 1); }

void Session::pause() {
  c_.screen.present(true);
  paced_loop(c_.clock, c_.clock.scaled(pause_length), pause_count, [](std::uint32_t) { return true; });
}

bool Session::siren() {
  for (int cycle = 1; cycle <= 15; ++cycle) {
    for (float base = 3000; base >= 1000; base -= 600) {
      if (!c_.keyboard.poll_key().empty()) return true;
      for (const SirenTone& t : siren_step) {
        c_.tones.sound_tone(round_to_int16(base + t.offset), t.ticks);
      }
    }
  }
  return false;
}

}  // namespace zb
