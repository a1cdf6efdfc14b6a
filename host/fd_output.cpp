#include "host/fd_output.h"


namespace zb {

void FdOutput::write(std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = sys_.write(fd_, text.data(), text.size());
    if (n <= 0) return;  // nowhere to write: the texts of the end are lost, the end goes on
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace zb
