// The 8.3 name of a DIR line, from its fixed columns.
#include "session/entry_name.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

namespace zb {

namespace {
constexpr std::size_t name_columns = 8;       // columns 1-8
constexpr std::size_t extension_column = 9;   // column 10, after the blank of column 9
constexpr std::size_t extension_columns = 3;  // columns 10-12
constexpr std::size_t columns = extension_column + extension_columns;
}  // namespace

void make_entry_name(std::string_view line, std::string& result) {
  // Columns 1-12 padded with blanks, which a name part's trailing blanks are as well.
  // A name is formed per entry: put together on the stack, a word at a time, and
  // copied once.
  char formed[columns];
  if (line.size() >= columns) {
    std::memcpy(formed, line.data(), columns);
  } else {
    std::memset(formed, ' ', columns);
    line.copy(formed, line.size());  // an empty line may have no bytes to point at
  }
  // The name part's length without its trailing blanks: its last byte that is not a
  // blank, as the highest of the word's bytes that differ from one.
  std::uint64_t part;
  static_assert(sizeof part == name_columns);
  std::memcpy(&part, formed, sizeof part);
  if constexpr (std::endian::native == std::endian::big) part = __builtin_bswap64(part);
  constexpr std::uint64_t blanks = 0x2020202020202020;
  constexpr std::uint64_t low7 = 0x7F7F7F7F7F7F7F7F;
  const std::uint64_t differ = part ^ blanks;
  const std::uint64_t set = (((differ & low7) + low7) | differ) & ~low7;  // a byte's top bit: it differs
  const std::size_t kept = static_cast<std::size_t>(64 - std::countl_zero(set)) / 8;
  const std::size_t extension =
      line.size() > extension_column ? std::min(line.size() - extension_column, extension_columns) : 0;
  // The full stop in column 9's place and the extension after it, moved as one word to
  // just after the name part, over the blanks it leaves.
  std::uint32_t stop_and_extension;
  static_assert(sizeof stop_and_extension == 1 + extension_columns);
  std::memcpy(&stop_and_extension, formed + name_columns, sizeof stop_and_extension);
  if constexpr (std::endian::native == std::endian::big) {
    stop_and_extension = (stop_and_extension & 0x00FFFFFF) | std::uint32_t{'.'} << 24;
  } else {
    stop_and_extension = (stop_and_extension & 0xFFFFFF00) | '.';
  }
  std::memcpy(formed + kept, &stop_and_extension, sizeof stop_and_extension);
  result.assign(formed, columns);
  result.resize(kept + 1 + extension);
}

}  // namespace zb
