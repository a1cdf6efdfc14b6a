#pragma once
// Where the speaker's square wave goes: the interface the tone player feeds. The host
// decides what is behind it (a sound card, a WAV file, nothing).

#include <cstdint>

namespace zb {

/// Receives the speaker's timeline from the tone player, one sounding tone period at a
/// time. Renders samples from the timeline, never from wall-clock wake-ups. The tone
/// player never calls a sink from two threads at once.
class AudioSink {
 public:
  virtual ~AudioSink() = default;
  /// Tone period `k` of the timeline sounds with `divisor` tone-clock cycles per cycle
  /// of the square wave. `k` rises from call to call; the periods skipped between two
  /// calls are silence (the speaker was off).
  virtual void period(std::uint64_t k, std::uint16_t divisor) = 0;
  /// The player has stopped because its queue ran out: what is buffered plays out.
  virtual void idle() {}
  /// Sound stops now: drop what is buffered where the device allows it.
  virtual void stop() = 0;
};

}  // namespace zb
