#pragma once
// The sinks behind the speaker: a sound card through ALSA, a WAV file, or silence, and
// the square wave they render.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "console/audio_sink.h"
#include "host/common/sys_calls.h"

namespace zb {

/// Sample rate of every sink that renders samples.
inline constexpr std::uint32_t sample_rate_hz = 48000;

/// The speaker's square wave as 16-bit mono samples. Tone period k starts at frame
/// floor(k * 2048 * rate * stretch / 1193180), so pitch changes land on exact period
/// boundaries and nothing drifts. The wave keeps its phase across pitch changes; pitches
/// above hearing (divisor 59 and below) are silence, as they would fold back into
/// audible noise. Edges are band-limited, which keeps high pitches clean.
class SquareWave {
 public:
  /// `stretch` lengthens every tone period (the time scale of a device that plays in
  /// real time); the pitch stays the one the divisor gives.
  explicit SquareWave(std::uint32_t rate = sample_rate_hz, double stretch = 1.0);
  /// First frame of tone period k.
  std::uint64_t frame_of(std::uint64_t k) const;
  /// Appends the samples of period `k` at `divisor` to `out`.
  void render(std::uint64_t k, std::uint16_t divisor, std::vector<std::int16_t>& out);
  /// The speaker switched off: the next tone starts its wave afresh.
  void reset() { phase_ = 0; }

  /// Peak level of the wave.
  static constexpr std::int16_t amplitude = 8192;
  /// The highest divisor that is rendered as silence (1193180 / 59 is above 20 kHz).
  static constexpr std::uint16_t highest_silent_divisor = 59;

 private:
  std::uint32_t rate_;
  double stretch_;
  double phase_ = 0;  // position in the wave's cycle, 0 to 1
};

/// A sink of the host: the speaker's sound on its way out, which can say at the end
/// whether all of it got there.
class HostSink : public AudioSink {
 public:
  /// Called once, after the tone player has stopped for good: writes out what is left
  /// and lets go of the file or device. The one-line message of the first error that
  /// lost sound since the start, or "" when none did.
  virtual std::string finish() { return {}; }
  /// The descriptor of the regular file the sound goes into until finish(), or -1 when
  /// it goes into none (the sound card, a device, a pipe): a file the program holds,
  /// which no entry may cut.
  virtual int descriptor() const { return -1; }
};

/// A sink that plays nothing.
std::unique_ptr<HostSink> make_silent_sink();

/// Writes what the speaker plays to a WAV file, 48 kHz mono 16-bit, at the timeline's
/// own pace whatever the time scale. Silence between tones is kept up to `max_gap_s`
/// seconds each, so that waiting at a prompt does not fill the disk. A regular file's
/// sizes are brought up to date whenever the player stops; a pipe or a device, which
/// cannot be rewound, gets the sizes of a stream (0xFFFFFFFF) at once. The header, which
/// carries this program's mark (a chunk of its own), is written at once: nullptr and a
/// one-line message in `error` when the file cannot be created or written (a full disk,
/// /dev/full, a file size limit), a file made for it taken away again. An existing
/// regular file is written over only when it is empty or begins with the header this
/// sink writes, mark included; any other is refused and left as it is (a listing named
/// by mistake, another program's sound, a recording made before the mark). A later
/// write error, or the format's 4 GiB limit, ends the recording, and finish() tells of it.
std::unique_ptr<HostSink> make_wav_sink(const std::string& path, std::string& error,
                                         double max_gap_s = 5.0, SysCalls& sys = system_calls());

/// Why make_wav_sink would refuse the sound file `path`, found by looking only: nothing
/// is opened for writing, made or cut. "" when it would take it; else the same one-line
/// message make_wav_sink gives. A full disk, which only a write shows, is not foreseen.
std::string wav_file_refusal(const std::string& path, SysCalls& sys = system_calls());

/// The ALSA PCM `device` ("default"): opened without blocking and without printing
/// anything, with a short buffer (about 50 ms) so that sound ends soon after the process
/// stops or dies. A device that stops taking samples holds up the tone player once for
/// about 50 ms; then its samples are let go until it takes them again. nullptr when it
/// does not open at once, ALSA's library is not installed or ALSA is not built in.
/// `time_scale` stretches the tone periods to match the player's real-time pace.
std::unique_ptr<HostSink> make_alsa_sink(const char* device, double time_scale);

/// make_alsa_sink with ALSA's library loaded from `library` (a soname or a path) in place
/// of "libasound.so.2", which make_alsa_sink loads when it is first called. nullptr,
/// without a word, when the library does not load or lacks a function the sink uses.
std::unique_ptr<HostSink> make_alsa_sink_from(const char* library, const char* device,
                                               double time_scale);

/// Where the speaker's sound goes, as ZEROBYTE_SOUND chooses it.
struct SoundChoice {
  enum class To {
    card,  // "auto": ALSA's "default" device when it opens at once, else silence
    none,  // "none"
    file,  // "wav:PATH"
  };
  To to = To::card;
  std::string file;  // the WAV file's path, for To::file
};

/// The sink that `choice` asks for; silence for the sound card at time scale 0, which
/// leaves no time to hear anything. nullptr and a one-line message in `error` when the
/// WAV file cannot be created or written.
std::unique_ptr<HostSink> make_sink(const SoundChoice& choice, double time_scale, std::string& error);

}  // namespace zb
