// The sound card through ALSA, when the build has it.
#include "console/audio.h"

#if ZEROBYTE_HAVE_ALSA

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <mutex>

namespace zb {

namespace {

// ALSA reports its own failures on stderr, which would spoil a full-screen display.
void quiet_alsa_errors(const char*, int, const char*, int, const char*, ...) {}

// The device's whole buffer: what still sounds after the process stops or dies.
constexpr unsigned buffer_us = 50'000;
constexpr unsigned device_period_us = 10'000;
// Silence written ahead of a run of tones, so that the player's wake-up jitter does
// not empty the device's buffer at once.
constexpr unsigned preroll_us = 15'000;
// How long a write waits for room in the device's buffer: a buffer's length.
constexpr int room_wait_ms = 50;

class AlsaSink final : public AudioSink {
 public:
  AlsaSink(snd_pcm_t* pcm, unsigned rate, double time_scale)
      : pcm_(pcm), wave_(rate, time_scale), preroll_frames_(rate / 1000 * preroll_us / 1000) {}
  ~AlsaSink() override {
    snd_pcm_drop(pcm_);
    snd_pcm_close(pcm_);
  }

  void period(std::uint64_t k, std::uint16_t divisor) override {
    if (broken_) return;
    samples_.clear();
    if (k != next_k_) wave_.reset();
    next_k_ = k + 1;
    switch (snd_pcm_state(pcm_)) {
      case SND_PCM_STATE_RUNNING:
        break;
      case SND_PCM_STATE_SUSPENDED:
      case SND_PCM_STATE_XRUN:
      case SND_PCM_STATE_SETUP:
        if (snd_pcm_prepare(pcm_) < 0) {
          broken_ = true;
          return;
        }
        [[fallthrough]];
      default:
        // Starting afresh: lead in with a little silence.
        samples_.assign(preroll_frames_, 0);
        break;
    }
    wave_.render(k, divisor, samples_);
    write_all();
  }

  void stop() override {
    if (broken_) return;
    snd_pcm_drop(pcm_);
  }

 private:
  // Writes only what the device has room for, so that a stalled device (a sound
  // server that stopped taking samples) cannot hold up the tone player and with it
  // the session: after a short wait for room, the rest of the period is let go.
  void write_all() {
    const std::int16_t* p = samples_.data();
    auto left = static_cast<snd_pcm_uframes_t>(samples_.size());
    // A device that keeps reporting trouble without taking anything gets a few tries.
    for (int tries = 0; left > 0 && tries < 8; ++tries) {
      snd_pcm_sframes_t room = snd_pcm_avail_update(pcm_);
      if (room == 0) {
        // Once a wait has run out, the device gets no more waits until it takes
        // samples again: its periods are let go at the player's own pace.
        const int ready = stalled_ ? 0 : snd_pcm_wait(pcm_, room_wait_ms);
        if (ready == 0) {
          stalled_ = true;
          return;
        }
        if (ready > 0) continue;
        room = ready;
      }
      if (room > 0) stalled_ = false;
      const snd_pcm_sframes_t n =
          room < 0 ? room
                   : snd_pcm_writei(pcm_, p,
                                    std::min(left, static_cast<snd_pcm_uframes_t>(room)));
      if (n < 0) {
        // Underrun or suspend: recover and go on; anything else ends the sound.
        if (snd_pcm_recover(pcm_, static_cast<int>(n), 1) < 0) {
          broken_ = true;
          return;
        }
        continue;
      }
      p += n;
      left -= static_cast<snd_pcm_uframes_t>(n);
      if (n > 0) tries = -1;
    }
  }

  snd_pcm_t* pcm_;
  SquareWave wave_;
  snd_pcm_uframes_t preroll_frames_;
  std::vector<std::int16_t> samples_;
  std::uint64_t next_k_ = 0;
  bool stalled_ = false;
  bool broken_ = false;
};

bool configure(snd_pcm_t* pcm, unsigned& rate) {
  snd_pcm_hw_params_t* hw = nullptr;
  snd_pcm_hw_params_alloca(&hw);
  unsigned buffer = buffer_us;
  unsigned period = device_period_us;
  int dir = 0;
  rate = sample_rate_hz;
  if (snd_pcm_hw_params_any(pcm, hw) < 0 ||
      snd_pcm_hw_params_set_rate_resample(pcm, hw, 1) < 0 ||
      snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED) < 0 ||
      snd_pcm_hw_params_set_format(pcm, hw, SND_PCM_FORMAT_S16) < 0 ||
      snd_pcm_hw_params_set_channels(pcm, hw, 1) < 0 ||
      snd_pcm_hw_params_set_rate_near(pcm, hw, &rate, &dir) < 0 ||
      snd_pcm_hw_params_set_buffer_time_near(pcm, hw, &buffer, &dir) < 0 ||
      snd_pcm_hw_params_set_period_time_near(pcm, hw, &period, &dir) < 0 ||
      snd_pcm_hw_params(pcm, hw) < 0) {
    return false;
  }
  snd_pcm_sw_params_t* sw = nullptr;
  snd_pcm_sw_params_alloca(&sw);
  // Start playing with the first frames written: a short run of tones never fills the
  // buffer, and waiting for that would keep it from sounding at all.
  return snd_pcm_sw_params_current(pcm, sw) >= 0 &&
         snd_pcm_sw_params_set_start_threshold(pcm, sw, 1) >= 0 &&
         snd_pcm_sw_params(pcm, sw) >= 0;
}

}  // namespace

std::unique_ptr<AudioSink> make_alsa_sink(const char* device, double time_scale) {
  static std::once_flag quiet;
  std::call_once(quiet, [] { snd_lib_error_set_handler(quiet_alsa_errors); });
  snd_pcm_t* pcm = nullptr;
  // Without NONBLOCK a busy device can keep the open waiting.
  if (snd_pcm_open(&pcm, device, SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) return nullptr;
  unsigned rate = sample_rate_hz;
  if (snd_pcm_nonblock(pcm, 0) < 0 || !configure(pcm, rate)) {
    snd_pcm_close(pcm);
    return nullptr;
  }
  return std::make_unique<AlsaSink>(pcm, rate, time_scale);
}

}  // namespace zb

#else

namespace zb {
std::unique_ptr<AudioSink> make_alsa_sink(const char*, double) { return nullptr; }
}  // namespace zb

#endif
