#pragma once
// The speaker: square-wave tones queued and played by a tone player beside the session.

#include <array>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>

#include "console/clock.h"

namespace zb {

class AudioSink;

/// x rounded to the nearest integer, halves to even; failure 6 outside -32768..32767.
std::int16_t round_to_int16(double x);

inline constexpr std::uint32_t tone_clock_hz = 1193180;
/// One tone period, the tone player's step, in cycles of the tone clock: about 1.7164 ms.
inline constexpr std::uint32_t tone_period_cycles = 2048;
/// Room in the tone queue.
inline constexpr std::size_t tone_queue_size = 38;
/// The divisor that a frequency of 0 gives: a pitch far above hearing, a silence.
inline constexpr std::uint16_t silent_divisor = 18;

/// Who performs the tone player's action once per tone period.
enum class ToneDrive {
  /// `thread` when a tone period takes time on the clock, `on_caller` otherwise.
  automatic,
  /// A player thread that the clock starts, sleeping to absolute deadlines on it; where
  /// the clock starts none (a virtual clock), `on_caller`.
  thread,
  /// No thread: every call into Tones first performs the actions that have fallen due
  /// on the clock, and the waits of the caller sleep on the clock period by period.
  /// Deterministic on a VirtualClock; at time scale 0 every action is due at once.
  on_caller,
};

class Tones {
 public:
  /// The clock's time scale multiplies the tone period's length (0: no time at all).
  /// The sink receives every tone period that sounds; it must outlive this object.
  Tones(Clock& clock, AudioSink& sink, ToneDrive drive = ToneDrive::automatic);
  /// Cuts off any sound and ends the player thread.
  ~Tones();
  Tones(const Tones&) = delete;
  Tones& operator=(const Tones&) = delete;

  /// Queues one tone; waits while two tones wait or the sounding tone has two or more
  /// periods left. Failure 5 for a negative duration (minus zero too), one that rounds
  /// above 65535, and a frequency below 0 or from 1 to 36 (raised after the wait);
  /// failure 6 for a duration of 2^31 ticks or more. A zero duration stops all sound;
  /// one that gives no tone period at all (about 1/44 tick or less) changes nothing.
  void sound_tone(std::int16_t frequency_hz, float duration_ticks);
  /// Returns once the tone player has stopped (the bell waits for this).
  void wait_until_stopped();
  /// Cuts off all sound at once and switches the speaker off (every end of the program).
  void stop();

 private:
  struct QueuedTone {
    std::uint16_t divisor;
    std::uint16_t length;
  };
  /// Set when a period sounded and must go to the sink.
  struct Sounded {
    std::uint64_t k;
    std::uint16_t divisor;
  };

  Clock::duration deadline(std::uint64_t action) const;
  bool must_wait() const { return waiting_ >= 2 || periods_left_ >= 2; }
  // Moves the player on by one period: the next period of the tone sounding or of the
  // next tone queued, or nullopt when the queue is empty and the player stops.
  std::optional<Sounded> next_period();
  void catch_up(std::unique_lock<std::mutex>& lock);
  void sleep_one_period(std::unique_lock<std::mutex>& lock);
  void render(std::unique_lock<std::mutex>& lock, const std::optional<Sounded>& s);
  void stop_locked(std::unique_lock<std::mutex>& lock);
  void player_main();

  Clock& clock_;
  AudioSink& sink_;
  const double period_ns_;
  bool on_caller_ = true;

  std::mutex mutex_;
  // Serialises the sink between the player's periods and the caller's stop, so that a
  // cut-off never overtakes a period rendered before it. Taken while holding mutex_,
  // which is then let go during the sink call and taken again only after this one.
  std::mutex sink_mutex_;
  std::condition_variable changed_;

  std::array<QueuedTone, tone_queue_size> ring_{};
  std::size_t head_ = 0;
  std::uint16_t waiting_ = 0;
  std::uint16_t periods_left_ = 0;
  std::uint16_t divisor_ = 0;
  bool running_ = false;

  // The present run of the player: when it started and how many actions it has done.
  Clock::duration run_start_{0};
  std::uint64_t actions_ = 0;
  std::uint64_t generation_ = 0;
  // The sound timeline: period index of the next sounding period, and the time of
  // period 0 (unset until something has sounded).
  std::uint64_t next_k_ = 0;
  std::optional<Clock::duration> origin_;
  bool run_sounded_ = false;

  bool quit_ = false;
  std::thread player_;
};

}  // namespace zb
