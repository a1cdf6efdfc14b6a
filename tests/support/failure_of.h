#pragma once
// The failure a step raises, for tests that compare it by number and message.

#include <functional>

#include "console/failure.h"
#include "support/printers.h"

namespace zb::test {

/// Runs `step` and gives the failure it raised; failure::none when it raised none.
inline Failure failure_of(const std::function<void()>& step) {
  try {
    step();
  } catch (const RaisedFailure& raised) {
    return raised.failure;
  }
  return failure::none;
}

}  // namespace zb::test
