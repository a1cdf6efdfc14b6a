#pragma once
// DOS names and host names: a normalised DOS component as the name a Linux directory
// holds, and host text in DOS form.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "console/cp437.h"
#include "host/files/name_words.h"

namespace zb {

/// The room host_component writes in for a DOS component of `size` bytes: each byte
/// takes at most three in UTF-8, and a word (eight bytes) is written at a time, past
/// the end too, where a NUL can go after the name.
constexpr std::size_t host_component_room(std::size_t size) { return max_cp437_utf8 * size + 8; }

/// What host_component answers for text that holds a separator: no one component.
inline constexpr std::size_t not_a_component = static_cast<std::size_t>(-1);

/// Writes at `out`, which has host_component_room(dos_component.size()) bytes, the host
/// name of one normalised DOS component: bytes above 127 in UTF-8, and the trailing
/// blanks of name part and extension and a bare trailing full stop dropped ("README.   "
/// gives "README"). Its length: 0 when nothing of the name part is left, and
/// not_a_component when the text holds a separator (what was written is then no name).
std::size_t host_component(std::string_view dos_component, char* out);

/// host_component itself, written out where it is called: for the caller that converts
/// a name for every entry.
[[gnu::always_inline]] inline std::size_t put_host_component(std::string_view dos_component, char* out);

/// The same host name as a string of its own; empty for text that is no component.
std::string host_component(std::string_view dos_component);

/// Host text (UTF-8, a path) in DOS form: code page 437 where it has the character
/// (above 127 only: a control glyph never comes from a host name), the original bytes
/// where it does not; '/' as '\\'; a to z in capitals.
std::string dos_text(std::string_view host);

namespace host_forms {

// Each byte's host form: its bytes (itself below 128, its character's UTF-8 above) in
// the low four bytes, their count in the top byte, and marks between: a separator, a
// blank (dropped at the end of a part), a full stop (the first ends the name part).
// Four bytes are always written, whatever the count: a byte costs a load and a store.
inline constexpr std::uint64_t separator_mark = std::uint64_t{1} << 40;
inline constexpr std::uint64_t blank_mark = std::uint64_t{1} << 41;
inline constexpr std::uint64_t stop_mark = std::uint64_t{1} << 42;
inline constexpr int count_shift = 56;
extern const std::array<std::uint64_t, 256> table;

// The top bit of each byte of `word` whose form may not be the byte itself, plain:
// every byte above 127, every one below '0' (the blank, the full stop, '/' and the
// zeros past a text's end among them) and every one from '[' ('\\' among them); the
// table gives the few others there (the rare '_', '~') as they are. Those between,
// most of any name, are written a word at a time.
constexpr std::uint64_t left_to_table(std::uint64_t word) {
  constexpr std::uint64_t high = each_byte(0x80);
  // No byte carries or borrows into the next: the top bit is taken from, or added to,
  // seven low bits.
  const std::uint64_t from_0 = (word | high) - each_byte('0');
  const std::uint64_t from_open_bracket = (word & each_byte(0x7F)) + each_byte(0x80 - '[');
  return (word | ~from_0 | from_open_bracket) & high;
}

}  // namespace host_forms

inline std::size_t put_host_component(std::string_view dos, char* const out) {
  using namespace host_forms;
  const char* const text = dos.data();
  const std::size_t size = dos.size();
  char* o = out;
  // The end of what stays: past the last byte written that is no blank of a part's end.
  char* kept = out;
  char* name_end = nullptr;  // where the name part ends, once its full stop is met
  std::uint64_t marks = 0;
  for (std::size_t at = 0; at < size;) {
    // The bytes from `at` written as they are up to the first left to the table, at
    // most eight; the text's end is a zero byte, left to it.
    // The eight bytes that end the text, or end at most there, for a text of eight or
    // more: what of them is before `at` shifted out.
    const std::size_t from = size < 8 || at + 8 <= size ? at : size - 8;
    const std::uint64_t word =
        size < 8 ? tail_word(text + size, size - at, size) : word_at(text + from) >> (8 * (at - from));
    const auto plain = static_cast<std::size_t>(std::countr_zero(left_to_table(word))) / 8;
    put_word(o, word);
    o += plain;
    at += plain;
    if (plain != 0) kept = o;
    if (plain == 8) continue;
    if (at == size) break;
    // That one by its form.
    const std::uint64_t form = table[static_cast<unsigned char>(word >> (8 * plain))];
    marks |= form;
    // The name part's trailing blanks dropped at its full stop, which is kept only
    // before an extension that keeps a character.
    const bool ends_name = (form & stop_mark) && !name_end;
    if (ends_name) {
      name_end = kept;
      o = kept;
    }
    const auto bytes = static_cast<std::uint32_t>(form);
    std::memcpy(o, &bytes, sizeof bytes);
    o += form >> count_shift;
    if (!(form & blank_mark) && !ends_name) kept = o;
    ++at;
  }
  if (marks & separator_mark) return not_a_component;
  if ((name_end ? name_end : kept) == out) return 0;  // nothing of the name part is left
  return static_cast<std::size_t>(kept - out);
}

}  // namespace zb
