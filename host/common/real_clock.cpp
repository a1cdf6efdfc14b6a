/*
 * Counts time from the moment the clock is built, while the kernel's waits take absolute
 * CLOCK_MONOTONIC times. So origin_ns_ is taken off each reading and added back to each deadline.
 */
#include "host/common/real_clock.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

namespace zb {

namespace {
std::int64_t monotonic_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}
}  // namespace

std::chrono::nanoseconds coarse_monotonic() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

RealClock::RealClock(double time_scale) : Clock(time_scale), origin_ns_(monotonic_ns()) {}

Clock::duration RealClock::now() const { return duration(monotonic_ns() - origin_ns_); }

// The coarse reading stands at the last tick, so it can lag behind now() and even be slightly
// negative just after construction.
Clock::duration RealClock::coarse_now() const { return coarse_monotonic() - duration(origin_ns_); }

void RealClock::sleep_until(duration t) {
  // clock_nanosleep refuses a negative time; a deadline that far back becomes 0, which has long
  // passed, so the call returns at once.
  const std::int64_t abs = std::max<std::int64_t>(0, saturated_sum(duration(origin_ns_), t).count());
  timespec ts{static_cast<time_t>(abs / 1'000'000'000), static_cast<long>(abs % 1'000'000'000)};
  // The error comes back as the result, not in errno. The same absolute deadline serves again
  // after a signal, so interruptions do not lengthen the sleep.
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
  }
}

void RealClock::wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable& changed, duration t,
                           const std::function<bool()>& done) {
  // std::chrono::steady_clock is CLOCK_MONOTONIC, the clock now() reads.
  const auto at = std::chrono::steady_clock::time_point(saturated_sum(duration(origin_ns_), t));
  changed.wait_until(lock, at, done);
}

std::thread start_quiet_thread(std::function<void()> body) {
  // The new thread inherits the mask in force while it is made.
  sigset_t blocked, previous;
  sigfillset(&blocked);
  // A fault the thread causes while that signal is blocked would end the process without running
  // its handler.
  for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) sigdelset(&blocked, fault);
  pthread_sigmask(SIG_BLOCK, &blocked, &previous);
  std::thread thread;
  try {
    thread = std::thread(std::move(body));
  } catch (...) {
    // Making a thread can throw, and the caller would otherwise be left with its signals blocked.
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    throw;
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return thread;
}

std::thread RealClock::start_thread(std::function<void()> body) {
  return start_quiet_thread(std::move(body));
}

}  // namespace zb
