#pragma once
// The speaker: square-wave tones queued and played by a tone player beside the session.

#include <cstdint>

namespace zb {

class Clock;
class AudioSink;

/// x rounded to the nearest integer, halves to even; failure 6 outside -32768..32767.
std::int16_t round_to_int16(double x);

inline constexpr std::uint32_t tone_clock_hz = 1193180;
inline constexpr std::uint32_t tone_period_cycles = 2048;

class Tones {
 public:
  /// `time_scale` multiplies the tone period's real length (0: no real time at all).
  Tones(Clock& clock, AudioSink& sink, double time_scale);
  ~Tones();
  Tones(const Tones&) = delete;
  Tones& operator=(const Tones&) = delete;

  /// Queues one tone; waits while two tones wait or the sounding tone has two or more
  /// periods left. Failures 5 and 6 for bad arguments. A zero duration stops all sound.
  void sound_tone(std::int16_t frequency_hz, float duration_ticks);
  /// Whether the tone player is active.
  bool running() const;
  /// Returns once the tone player has stopped (the bell waits for this).
  void wait_until_stopped();
  /// Cuts off all sound at once and switches the speaker off (every end of the program).
  void stop();
};

}  // namespace zb
