#pragma once
// The plain texts of the end, written to a file descriptor (standard output).

#include <string_view>

#include "console/program.h"
#include "host/common/sys_calls.h"

namespace zb {

/// Retries short writes; a text that cannot be written is lost, and the end goes on.
class FdOutput final : public PlainOutput {
 public:
  explicit FdOutput(int fd, SysCalls& sys = system_calls()) : fd_(fd), sys_(sys) {}
  void write(std::string_view text) override;

 private:
  int fd_;
  SysCalls& sys_;
};

}  // namespace zb
