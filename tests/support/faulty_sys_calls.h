#pragma once
// The system-call seam with faults of a test's choosing, and a count of every call.

#include <cerrno>
#include <cstdint>
#include <map>

#include "host/sys_calls.h"

namespace zb::test {

class FaultySysCalls final : public SysCalls {
 public:
  using Call = SysCalls::Call;

  /// From now on, the `skip`+1-th call of `call` and the `times`-1 calls after it fail
  /// with `error` (a failing close still closes the descriptor). Replaces any fault set
  /// before; clear() removes it.
  void fail(Call call, int error, int skip = 0, int times = 1) { fault_ = Fault{true, call, error, skip, times}; }
  void clear() { fault_ = Fault{}; }
  /// Calls made through the seam so far, every attempt counted.
  std::uint64_t calls() const { return calls_; }
  /// Calls of `call` so far.
  std::uint64_t calls(Call call) const {
    const auto it = per_call_.find(call);
    return it == per_call_.end() ? 0 : it->second;
  }

 protected:
  bool fails(Call call) override {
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

 private:
  struct Fault {
    bool active = false;
    Call call{};
    int error = 0;
    int skip = 0;
    int times = 0;
  };
  Fault fault_;
  std::uint64_t calls_ = 0;
  std::map<Call, std::uint64_t> per_call_;
};

}  // namespace zb::test
