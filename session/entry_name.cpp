// The 8.3 name of a DIR line, from its fixed columns.
#include "session/entry_name.h"

#include <algorithm>

namespace zb {

namespace {
constexpr std::size_t name_columns = 8;       // columns 1-8
constexpr std::size_t extension_column = 9;   // column 10, after the blank of column 9
constexpr std::size_t extension_columns = 3;  // columns 10-12
}  // namespace

void make_entry_name(std::string_view line, std::string& result) {
  std::string_view name = line.substr(0, name_columns);
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  const std::string_view extension =
      line.size() > extension_column ? line.substr(extension_column, extension_columns) : std::string_view();
  // Put together on the stack and copied once: a name is formed per entry.
  char formed[name_columns + 1 + extension_columns];
  char* out = std::copy(name.begin(), name.end(), formed);
  *out++ = '.';
  out = std::copy(extension.begin(), extension.end(), out);
  result.assign(formed, out);
}

}  // namespace zb
