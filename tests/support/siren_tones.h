#pragma once
// The siren's sixty steps sounded straight on a tone player, for the tests that measure
// what the player and the sinks make of them.

#include <cstdint>

#include "console/tones.h"

namespace zb::test {

/// Four bases falling from 3000 by 600, each a 0.3-tick tone and six 0.03-tick ones
/// 10, 30 and 50 below and above it.
inline void sound_siren_steps(Tones& tones, int steps = 60) {
  for (int step = 0; step < steps; ++step) {
    const int base = 3000 - 600 * (step % 4);
    tones.sound_tone(static_cast<std::int16_t>(base), 0.3f);
    for (int offset : {-10, 10, -30, 30, -50, 50}) {
      tones.sound_tone(static_cast<std::int16_t>(base + offset), 0.03f);
    }
  }
}

}  // namespace zb::test
