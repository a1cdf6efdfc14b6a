#pragma once
// The plain texts of the end, written to a file descriptor (standard output).

#include <string_view>

#include "console/program.h"

namespace zb {

/// Retries short writes; a text that cannot be written is lost, and the end goes on.
class FdOutput final : public PlainOutput {
 public:
  explicit FdOutput(int fd) : fd_(fd) {}
  void write(std::string_view text) override;

 private:
  int fd_;
};

}  // namespace zb
