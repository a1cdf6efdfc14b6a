#pragma once
// A display on the process's terminal, as the program's entry chooses it.

#include "console/text_screen.h"

namespace zb {

/// Started once the device has been taken (TerminalDevice::take()), ended before the
/// device is given back.
class TerminalDisplay : public Display {
 public:
  /// Writes the setup and starts whatever draws.
  virtual void start() = 0;
  /// Writes the last state and the teardown, each within a bounded time. Idempotent.
  virtual void end() = 0;
};

}  // namespace zb
