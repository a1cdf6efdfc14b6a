#include "console/tones.h"

#include <algorithm>
#include <cmath>

#include "console/audio_sink.h"
#include "console/failure.h"

namespace zb {

namespace {
// Nearest integer, halves to even, whatever the floating-point rounding mode.
double round_half_even(double x) {
  const double down = std::floor(x);
  const double rest = x - down;
  if (rest > 0.5) return down + 1;
  if (rest < 0.5) return down;
  return std::fmod(down, 2.0) == 0 ? down : down + 1;
}

constexpr double period_ns_at_scale_1 = 1e9 * tone_period_cycles / tone_clock_hz;
// A duration from here on cannot be rounded into the integer the length rule works on.
constexpr double duration_overflow = 2147483648.0;  // 2^31
constexpr double longest_duration = 65535;
constexpr double periods_per_tick = 22;  // n; the length is n + n/2
constexpr std::uint32_t longest_length = 65535;
constexpr int lowest_frequency = 37;
// A run that starts up to this many periods (about 10 ms) after the last one ended,
// the player's own period of delay included, follows on without a gap on the timeline.
constexpr std::uint64_t late_restart_periods = 6;
}  // namespace

std::int16_t round_to_int16(double x) {
  const double r = round_half_even(x);
  if (!(r >= -32768 && r <= 32767)) raise_failure(failure::overflow);
  return static_cast<std::int16_t>(r);
}

Tones::Tones(Clock& clock, AudioSink& sink, ToneDrive drive)
    : clock_(clock), sink_(sink), period_ns_(period_ns_at_scale_1 * clock.time_scale()) {
  if (drive == ToneDrive::automatic) drive = period_ns_ > 0 ? ToneDrive::thread : ToneDrive::on_caller;
  if (drive == ToneDrive::on_caller) return;
  player_ = clock_.start_thread([this] { player_main(); });
  on_caller_ = !player_.joinable();
}

Tones::~Tones() {
  {
    std::unique_lock lock(mutex_);
    quit_ = true;
    stop_locked(lock);
  }
  changed_.notify_all();
  if (player_.joinable()) player_.join();
}

Clock::duration Tones::deadline(std::uint64_t action) const {
  return saturated_sum(run_start_, saturated_ns(std::round(static_cast<double>(action) * period_ns_)));
}

void Tones::sound_tone(std::int16_t frequency_hz, float duration_ticks) {
  const double ticks = duration_ticks;
  if (std::signbit(ticks)) raise_failure(failure::illegal_function_call);
  if (ticks == 0) {
    stop();
    return;
  }
  if (!(ticks < duration_overflow)) raise_failure(failure::overflow);  // NaN too
  if (round_half_even(ticks) > longest_duration) raise_failure(failure::illegal_function_call);
  // float times 22 is exact in double: no rounding before the rounding to n.
  double n = round_half_even(ticks * periods_per_tick);
  if (n > longest_length) n = longest_length;
  if (n == 0) return;

  std::unique_lock lock(mutex_);
  // The queue cannot be full after the wait, which keeps at most two tones waiting;
  // the check stays so that a full queue would only mean waiting longer.
  const auto blocked = [this] { return must_wait() || waiting_ >= tone_queue_size; };
  if (on_caller_) {
    catch_up(lock);
    while (blocked()) sleep_one_period(lock);
  } else {
    changed_.wait(lock, [&] { return !blocked(); });
  }

  std::uint16_t divisor = 0;
  if (frequency_hz >= lowest_frequency) {
    divisor = static_cast<std::uint16_t>(tone_clock_hz / static_cast<std::uint32_t>(frequency_hz));
  } else if (frequency_hz == 0) {
    divisor = silent_divisor;
  } else {
    raise_failure(failure::illegal_function_call);
  }
  const auto whole = static_cast<std::uint32_t>(n);
  const auto length = static_cast<std::uint16_t>(std::min(whole + whole / 2, longest_length));

  ring_[(head_ + waiting_) % tone_queue_size] = {divisor, length};
  ++waiting_;
  if (!running_) {
    running_ = true;
    run_start_ = clock_.now();
    actions_ = 0;
    run_sounded_ = false;
    ++generation_;
    lock.unlock();
    changed_.notify_all();
  }
}

void Tones::wait_until_stopped() {
  std::unique_lock lock(mutex_);
  if (on_caller_) {
    catch_up(lock);
    while (running_) sleep_one_period(lock);
  } else {
    changed_.wait(lock, [this] { return !running_; });
  }
}

void Tones::stop() {
  std::unique_lock lock(mutex_);
  stop_locked(lock);
  changed_.notify_all();
}

void Tones::stop_locked(std::unique_lock<std::mutex>& lock) {
  // What fell due before the stop has sounded.
  if (on_caller_) catch_up(lock);
  head_ = 0;
  waiting_ = 0;
  periods_left_ = 0;
  divisor_ = 0;
  running_ = false;
  ++generation_;
  std::unique_lock sink_lock(sink_mutex_);
  lock.unlock();
  sink_.stop();
  sink_lock.unlock();
  lock.lock();
}

std::optional<Tones::Sounded> Tones::next_period() {
  ++actions_;
  if (periods_left_ > 0 && --periods_left_ > 0) return Sounded{next_k_++, divisor_};
  if (waiting_ == 0) {
    running_ = false;
    divisor_ = 0;
    return std::nullopt;
  }
  const QueuedTone tone = ring_[head_];
  head_ = (head_ + 1) % tone_queue_size;
  --waiting_;
  periods_left_ = tone.length;
  divisor_ = tone.divisor;
  if (!run_sounded_) {
    // The first sound of a run: place it on the timeline after the silence since the
    // last one, as long as that lasted in tone periods (none at time scale 0). A caller
    // that came back a few periods late, as a busy machine makes it, leaves no gap:
    // a sound card would play on from its buffer just the same.
    run_sounded_ = true;
    const Clock::duration t = deadline(actions_);
    if (!origin_) {
      origin_ = t;
    } else if (period_ns_ > 0) {
      // Both deadlines lie in the clock's range, so the periods between them do too.
      const auto since = std::round(static_cast<double>((t - *origin_).count()) / period_ns_);
      const auto k = since > 0 ? static_cast<std::uint64_t>(since) : 0;
      if (k > next_k_ + late_restart_periods) next_k_ = k;
    }
  }
  return Sounded{next_k_++, divisor_};
}

void Tones::render(std::unique_lock<std::mutex>& lock, const std::optional<Sounded>& s) {
  std::unique_lock sink_lock(sink_mutex_);
  lock.unlock();
  if (s) {
    sink_.period(s->k, s->divisor);
  } else {
    sink_.idle();
  }
  sink_lock.unlock();
  lock.lock();
}

void Tones::catch_up(std::unique_lock<std::mutex>& lock) {
  while (running_ && clock_.now() >= deadline(actions_ + 1)) render(lock, next_period());
}

void Tones::sleep_one_period(std::unique_lock<std::mutex>& lock) {
  const Clock::duration t = deadline(actions_ + 1);
  lock.unlock();
  clock_.sleep_until(t);
  lock.lock();
  catch_up(lock);
}

void Tones::player_main() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return quit_ || running_; });
    if (quit_) return;
    const std::uint64_t generation = generation_;
    // Woken at once by an end or a stop, however long a period lasts at this time scale.
    clock_.wait_until(lock, changed_, deadline(actions_ + 1),
                      [&] { return quit_ || generation != generation_; });
    if (quit_) return;
    if (generation != generation_) continue;  // stopped (and perhaps restarted) meanwhile
    const std::optional<Sounded> s = next_period();
    // Let a waiting caller go on while the period is rendered.
    changed_.notify_all();
    render(lock, s);
  }
}

}  // namespace zb
