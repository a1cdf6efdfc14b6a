#pragma once
// The plain texts of the end, written to a file descriptor (standard output).

#include <string_view>

#include "console/program.h"
#include "host/common/messages.h"
#include "host/common/sys_calls.h"

namespace zb {

/// Retries short writes; a text that cannot be written is lost, and the end goes on.
class FdOutput final : public PlainOutput {
 public:
  /// `typed` is the form a typed name is written in: the messages' form for the locale.
  FdOutput(int fd, MessageText typed, SysCalls& sys = system_calls()) : fd_(fd), typed_(typed), sys_(sys) {}
  void write(std::string_view text) override;
  /// In UTF-8, as names stand on the file system, escaped as every message is for the
  /// locale's character set. A mend of Linux's: the DOS machine wrote the bytes as they
  /// were, and a terminal reading this output later would act on its control bytes.
  void write_typed(std::string_view text) override;

 private:
  int fd_;
  MessageText typed_;
  SysCalls& sys_;
};

}  // namespace zb
