// The 8.3 name of a DIR line, from its fixed columns.
#include "session/entry_name.h"

namespace zb {

namespace {
constexpr std::size_t name_columns = 8;       // columns 1-8
constexpr std::size_t extension_column = 9;   // column 10, after the blank of column 9
constexpr std::size_t extension_columns = 3;  // columns 10-12
}  // namespace

void make_entry_name(std::string_view line, std::string& result) {
  std::string_view name = line.substr(0, name_columns);
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  result.assign(name);
  result += '.';
  if (line.size() > extension_column) result += line.substr(extension_column, extension_columns);
}

}  // namespace zb
