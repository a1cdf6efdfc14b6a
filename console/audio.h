#pragma once
// Where the speaker's square wave goes: a sound card, a WAV file, or nowhere.

#include <cstdint>
#include <memory>
#include <string>

namespace zb {

/// Receives the speaker's timeline, one tone period at a time: for period k the
/// divisor of the square wave (0: speaker off). Renders samples from the timeline,
/// never from wall-clock wake-ups.
class AudioSink {
 public:
  virtual ~AudioSink() = default;
  /// Tone period `k` sounds with `divisor` (0 = silent, speaker off).
  virtual void period(std::uint64_t k, std::uint16_t divisor) = 0;
  /// Sound stops now: drop what is buffered where the device allows it.
  virtual void stop() = 0;
};

/// A sink that plays nothing.
std::unique_ptr<AudioSink> make_silent_sink();

}  // namespace zb
