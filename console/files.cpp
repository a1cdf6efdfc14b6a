#include "console/files.h"
// Stub: to be filled in with channels and the file rules.
#include "console/failure.h"
namespace zb {
Files::Files(HostFs&) {}
Files::~Files() = default;
void Files::open_input(std::string_view, int) { raise_failure(failure::file_not_found); }
bool Files::at_end(int) { return true; }
std::string Files::read_text_line(int) { raise_failure(failure::input_past_end); }
void Files::open_output(std::string_view, int) {}
void Files::close_file(int) {}
void Files::close_all_files() {}
}  // namespace zb
