#include "host/common/fd_output.h"

#include <string>


namespace zb {

void FdOutput::write(std::string_view text) {
  // Nowhere to write: the texts of the end are lost, and the end goes on.
  write_all(sys_, fd_, text.data(), text.size());
}

void FdOutput::write_typed(std::string_view text) {
  const std::string shown = shown_name(text, typed_);
  write(shown);
}

}  // namespace zb
