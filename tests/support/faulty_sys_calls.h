#pragma once
// The system-call seam with faults of a test's choosing, and a count of every call.

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>

#include "host/common/sys_calls.h"
#include "support/virtual_clock.h"

namespace zb::test {

/// Safe to share between threads.
class FaultySysCalls final : public SysCalls {
 public:
  using Call = SysCalls::Call;

  FaultySysCalls() : SysCalls(Hooked{}) {}

  /// From now on a poll with a timeout waits no real time: it looks once, and when
  /// nothing is ready `clock` is moved on by the timeout. A poll without one still waits.
  void keep_time_on(VirtualClock* clock) { clock_ = clock; }

  /// From now on, the `skip`+1-th call of `call` and the `times`-1 calls after it fail
  /// with `error` (a failing close still closes the descriptor). Replaces any fault set
  /// before; clear() removes it.
  void fail(Call call, int error, int skip = 0, int times = 1) {
    const std::lock_guard lock(mutex_);
    fault_ = Fault{true, call, error, skip, times};
  }
  void clear() {
    const std::lock_guard lock(mutex_);
    fault_ = Fault{};
  }
  /// Calls made through the seam so far, every attempt counted.
  std::uint64_t calls() const {
    const std::lock_guard lock(mutex_);
    return calls_;
  }
  /// Calls of `call` so far.
  std::uint64_t calls(Call call) const {
    const std::lock_guard lock(mutex_);
    const auto it = per_call_.find(call);
    return it == per_call_.end() ? 0 : it->second;
  }

 protected:
  bool fails(Call call) override {
    const std::lock_guard lock(mutex_);
    ++calls_;
    ++per_call_[call];
    if (!fault_.active || fault_.call != call || fault_.times <= 0) return false;
    if (fault_.skip > 0) {
      --fault_.skip;
      return false;
    }
    --fault_.times;
    errno = fault_.error;
    return true;
  }
  int kernel_poll(pollfd* fds, nfds_t n, int timeout_ms) override {
    if (!clock_ || timeout_ms < 0) return ::poll(fds, n, timeout_ms);
    const int ready = ::poll(fds, n, 0);
    if (ready == 0) clock_->advance(std::chrono::milliseconds(timeout_ms));
    return ready;
  }

 private:
  struct Fault {
    bool active = false;
    Call call{};
    int error = 0;
    int skip = 0;
    int times = 0;
  };
  mutable std::mutex mutex_;
  VirtualClock* clock_ = nullptr;
  Fault fault_;
  std::uint64_t calls_ = 0;
  std::map<Call, std::uint64_t> per_call_;
};

}  // namespace zb::test
