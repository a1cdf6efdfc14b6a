#pragma once
// The 8.3 name of a DIR line, formed from its fixed columns. What the name then becomes
// on its way to a file: normalise_name (console/names.h) makes it a full DOS name, cut
// to 8.3 and in capitals, and the host's host_component (host/files/host_names.h) its Linux
// name, without trailing blanks or a bare full stop.

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace zb {

/// The 8.3 name of a DIR line: up to eight characters, a full stop and up to three, in
/// room of its own. Every entry forms one: nothing to allocate, nothing to grow.
class EntryName {
 public:
  static constexpr std::size_t longest = 12;
  std::string_view view() const { return std::string_view(room_.data(), size_); }
  operator std::string_view() const { return view(); }

 private:
  friend void make_entry_name(std::string_view line, EntryName& name);
  std::array<char, longest> room_;
  std::uint8_t size_ = 0;
};

/// Forms in `name` the 8.3 name of a DIR line: columns 1-8 right-trimmed of blanks, ".",
/// columns 10-12 as they stand. Inline: every line of the listing forms one, where it is
/// kept.
inline void make_entry_name(std::string_view line, EntryName& name) {
  constexpr std::size_t name_columns = 8;       // columns 1-8
  constexpr std::size_t extension_column = 9;   // column 10, after the blank of column 9
  constexpr std::size_t extension_columns = 3;  // columns 10-12
  constexpr std::size_t columns = extension_column + extension_columns;
  static_assert(columns == EntryName::longest);
  // Columns 1-8 as one word and columns 9-12 as another, a short line padded with
  // blanks, which a name part's trailing blanks are as well.
  std::uint64_t part;
  std::uint32_t stop_and_extension;
  static_assert(sizeof part == name_columns && sizeof stop_and_extension == 1 + extension_columns);
  if (line.size() >= columns) {
    std::memcpy(&part, line.data(), sizeof part);
    std::memcpy(&stop_and_extension, line.data() + name_columns, sizeof stop_and_extension);
  } else {
    char padded[columns];
    std::memset(padded, ' ', columns);
    line.copy(padded, line.size());  // an empty line may have no bytes to point at
    std::memcpy(&part, padded, sizeof part);
    std::memcpy(&stop_and_extension, padded + name_columns, sizeof stop_and_extension);
  }
  char* const room = name.room_.data();
  std::memcpy(room, &part, sizeof part);
  // The name part's length without its trailing blanks: its last byte that is not a
  // blank, as the highest of the word's bytes that differ from one.
  if constexpr (std::endian::native == std::endian::big) part = __builtin_bswap64(part);
  constexpr std::uint64_t blanks = 0x2020202020202020;
  constexpr std::uint64_t low7 = 0x7F7F7F7F7F7F7F7F;
  const std::uint64_t differ = part ^ blanks;
  const std::uint64_t set = (((differ & low7) + low7) | differ) & ~low7;  // a byte's top bit: it differs
  const std::size_t kept = static_cast<std::size_t>(64 - std::countl_zero(set)) / 8;
  const std::size_t extension =
      line.size() > extension_column ? std::min(line.size() - extension_column, extension_columns) : 0;
  // The full stop in column 9's place and the extension after it, as one word just
  // after the name part, over the blanks it leaves.
  if constexpr (std::endian::native == std::endian::big) {
    stop_and_extension = (stop_and_extension & 0x00FFFFFF) | std::uint32_t{'.'} << 24;
  } else {
    stop_and_extension = (stop_and_extension & 0xFFFFFF00) | '.';
  }
  std::memcpy(room + kept, &stop_and_extension, sizeof stop_and_extension);
  name.size_ = static_cast<std::uint8_t>(kept + 1 + extension);
}

}  // namespace zb
