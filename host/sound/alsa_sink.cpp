// The sound card through ALSA, when the build has it.
#include "host/sound/sinks.h"

#if ZEROBYTE_HAVE_ALSA

// ALSA's library is loaded only when the sound card is first tried, not linked: the
// program then runs, silent, on a machine without it, and the package only recommends it.
#include <alsa/asoundlib.h>
#include <dlfcn.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>

namespace zb {

namespace {

// Every function of ALSA's library the sink uses, without its "snd_" prefix.
#define ZB_ALSA_FUNCTIONS(X)                                                               \
  X(lib_error_set_handler) X(pcm_open) X(pcm_nonblock) X(pcm_close) X(pcm_drop)           \
  X(pcm_state) X(pcm_prepare) X(pcm_avail_update) X(pcm_wait) X(pcm_writei) X(pcm_recover) \
  X(pcm_hw_params_sizeof) X(pcm_hw_params_any) X(pcm_hw_params_set_rate_resample)         \
  X(pcm_hw_params_set_access) X(pcm_hw_params_set_format) X(pcm_hw_params_set_channels)   \
  X(pcm_hw_params_set_rate_near) X(pcm_hw_params_set_buffer_time_near)                    \
  X(pcm_hw_params_set_period_time_near) X(pcm_hw_params) X(pcm_sw_params_sizeof)          \
  X(pcm_sw_params_current) X(pcm_sw_params_set_start_threshold) X(pcm_sw_params)

// The library's functions, typed by its headers. dlsym gives the default version of a
// versioned symbol, the one the headers declare.
struct Alsa {
#define ZB_ALSA_MEMBER(name) decltype(&::snd_##name) name = nullptr;
  ZB_ALSA_FUNCTIONS(ZB_ALSA_MEMBER)
#undef ZB_ALSA_MEMBER
};

// ALSA reports its own failures on stderr, which would spoil a full-screen display.
void quiet_alsa_errors(const char*, int, const char*, int, const char*, ...) {}

// nullptr when the library does not load or lacks one of the functions.
std::unique_ptr<const Alsa> load(const char* library) {
  void* lib = dlopen(library, RTLD_NOW | RTLD_LOCAL);
  if (!lib) return nullptr;
  auto alsa = std::make_unique<Alsa>();
  bool complete = true;
#define ZB_ALSA_RESOLVE(name)                                                        \
  alsa->name = reinterpret_cast<decltype(alsa->name)>(dlsym(lib, "snd_" #name)); \
  complete = complete && alsa->name != nullptr;
  ZB_ALSA_FUNCTIONS(ZB_ALSA_RESOLVE)
#undef ZB_ALSA_RESOLVE
  if (!complete) {
    dlclose(lib);
    return nullptr;
  }
  alsa->lib_error_set_handler(quiet_alsa_errors);
  return alsa;
}

// Each library is tried once and, once loaded, kept for the life of the process: sinks
// point into its table, and ALSA's library does not take unloading well.
const Alsa* alsa_from(const char* library) {
  static std::mutex mutex;
  static std::map<std::string, std::unique_ptr<const Alsa>> tried;
  const std::lock_guard lock(mutex);
  auto [it, fresh] = tried.try_emplace(library);
  if (fresh) it->second = load(library);
  return it->second.get();
}

// The device's whole buffer: what still sounds after the process stops or dies.
constexpr unsigned buffer_us = 50'000;
constexpr unsigned device_period_us = 10'000;
// Silence written ahead of a run of tones, so that the player's wake-up jitter does
// not empty the device's buffer at once.
constexpr unsigned preroll_us = 15'000;
// How long a write waits for room in the device's buffer: a buffer's length.
constexpr int room_wait_ms = 50;

class AlsaSink final : public HostSink {
 public:
  AlsaSink(const Alsa& alsa, snd_pcm_t* pcm, unsigned rate, double time_scale)
      : alsa_(alsa),
        pcm_(pcm),
        wave_(rate, time_scale),
        preroll_frames_(rate / 1000 * preroll_us / 1000) {}
  ~AlsaSink() override {
    alsa_.pcm_drop(pcm_);
    alsa_.pcm_close(pcm_);
  }

  void period(std::uint64_t k, std::uint16_t divisor) override {
    if (broken_) return;
    samples_.clear();
    if (k != next_k_) wave_.reset();
    next_k_ = k + 1;
    switch (alsa_.pcm_state(pcm_)) {
      case SND_PCM_STATE_RUNNING:
        break;
      case SND_PCM_STATE_SUSPENDED:
      case SND_PCM_STATE_XRUN:
      case SND_PCM_STATE_SETUP:
        if (alsa_.pcm_prepare(pcm_) < 0) {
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
    alsa_.pcm_drop(pcm_);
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
      snd_pcm_sframes_t room = alsa_.pcm_avail_update(pcm_);
      if (room == 0) {
        // Once a wait has run out, the device gets no more waits until it takes
        // samples again: its periods are let go at the player's own pace.
        const int ready = stalled_ ? 0 : alsa_.pcm_wait(pcm_, room_wait_ms);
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
                   : alsa_.pcm_writei(pcm_, p,
                                    std::min(left, static_cast<snd_pcm_uframes_t>(room)));
      if (n < 0) {
        // Underrun or suspend: recover and go on; anything else ends the sound.
        if (alsa_.pcm_recover(pcm_, static_cast<int>(n), 1) < 0) {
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

  const Alsa& alsa_;
  snd_pcm_t* pcm_;
  SquareWave wave_;
  snd_pcm_uframes_t preroll_frames_;
  std::vector<std::int16_t> samples_;
  std::uint64_t next_k_ = 0;
  bool stalled_ = false;
  bool broken_ = false;
};

// Parameter blocks as big as the library says, zeroed as its alloca macros leave them.
using Block = std::unique_ptr<void, decltype(&std::free)>;

bool configure(const Alsa& alsa, snd_pcm_t* pcm, unsigned& rate) {
  const Block hw_block(std::calloc(1, alsa.pcm_hw_params_sizeof()), &std::free);
  const Block sw_block(std::calloc(1, alsa.pcm_sw_params_sizeof()), &std::free);
  if (!hw_block || !sw_block) return false;
  auto* hw = static_cast<snd_pcm_hw_params_t*>(hw_block.get());
  auto* sw = static_cast<snd_pcm_sw_params_t*>(sw_block.get());
  unsigned buffer = buffer_us;
  unsigned period = device_period_us;
  int dir = 0;
  rate = sample_rate_hz;
  if (alsa.pcm_hw_params_any(pcm, hw) < 0 ||
      alsa.pcm_hw_params_set_rate_resample(pcm, hw, 1) < 0 ||
      alsa.pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED) < 0 ||
      alsa.pcm_hw_params_set_format(pcm, hw, SND_PCM_FORMAT_S16) < 0 ||
      alsa.pcm_hw_params_set_channels(pcm, hw, 1) < 0 ||
      alsa.pcm_hw_params_set_rate_near(pcm, hw, &rate, &dir) < 0 ||
      alsa.pcm_hw_params_set_buffer_time_near(pcm, hw, &buffer, &dir) < 0 ||
      alsa.pcm_hw_params_set_period_time_near(pcm, hw, &period, &dir) < 0 ||
      alsa.pcm_hw_params(pcm, hw) < 0) {
    return false;
  }
  // Start playing with the first frames written: a short run of tones never fills the
  // buffer, and waiting for that would keep it from sounding at all.
  return alsa.pcm_sw_params_current(pcm, sw) >= 0 &&
         alsa.pcm_sw_params_set_start_threshold(pcm, sw, 1) >= 0 &&
         alsa.pcm_sw_params(pcm, sw) >= 0;
}

}  // namespace

std::unique_ptr<HostSink> make_alsa_sink_from(const char* library, const char* device,
                                               double time_scale) {
  const Alsa* alsa = alsa_from(library);
  if (!alsa) return nullptr;
  snd_pcm_t* pcm = nullptr;
  // Without NONBLOCK a busy device can keep the open waiting.
  if (alsa->pcm_open(&pcm, device, SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) {
    return nullptr;
  }
  unsigned rate = sample_rate_hz;
  if (alsa->pcm_nonblock(pcm, 0) < 0 || !configure(*alsa, pcm, rate)) {
    alsa->pcm_close(pcm);
    return nullptr;
  }
  return std::make_unique<AlsaSink>(*alsa, pcm, rate, time_scale);
}

std::unique_ptr<HostSink> make_alsa_sink(const char* device, double time_scale) {
  return make_alsa_sink_from("libasound.so.2", device, time_scale);
}

}  // namespace zb

#else

namespace zb {
std::unique_ptr<HostSink> make_alsa_sink_from(const char*, const char*, double) {
  return nullptr;
}
std::unique_ptr<HostSink> make_alsa_sink(const char*, double) { return nullptr; }
}  // namespace zb

#endif
