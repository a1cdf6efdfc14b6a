#include "host/common/fd_output.h"


namespace zb {

void FdOutput::write(std::string_view text) {
  // Nowhere to write: the texts of the end are lost, and the end goes on.
  write_all(sys_, fd_, text.data(), text.size());
}

}  // namespace zb
