#include "host/files/host_names.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "console/names.h"
#include "console/cp437.h"
#include "host/files/name_words.h"

namespace zb {

namespace {

// Each byte's host form: its bytes (itself below 128, its character's UTF-8 above) in
// the low four bytes, their count in the top byte, and marks between: a separator, a
// blank (dropped at the end of a part), a full stop (the first ends the name part).
// Four bytes are always written, whatever the count: a byte costs a load and a store.
constexpr std::uint64_t separator_mark = std::uint64_t{1} << 40;
constexpr std::uint64_t blank_mark = std::uint64_t{1} << 41;
constexpr std::uint64_t stop_mark = std::uint64_t{1} << 42;
constexpr int count_shift = 56;

const std::array<std::uint64_t, 256> host_forms = [] {
  std::array<std::uint64_t, 256> forms{};
  for (int b = 0; b < 256; ++b) {
    char bytes[4] = {static_cast<char>(b)};
    const auto count = b < 0x80 ? 1 : put_utf8(cp437_to_unicode[b], bytes) - bytes;
    std::uint32_t low = 0;
    std::memcpy(&low, bytes, sizeof low);
    const char c = static_cast<char>(b);
    const std::uint64_t marks =
        (is_separator(c) ? separator_mark : 0) | (c == ' ' ? blank_mark : 0) | (c == '.' ? stop_mark : 0);
    forms[static_cast<std::size_t>(b)] = static_cast<std::uint64_t>(count) << count_shift | marks | low;
  }
  return forms;
}();

// The top bit of each byte of `word` whose form may not be the byte itself, plain:
// every byte above 127, every one below '0' (the blank, the full stop, '/' and the
// zeros past a text's end among them) and every one from '[' ('\\' among them); the
// table gives the few others there (the rare '_', '~') as they are. Those between,
// most of any name, are written a word at a time.
std::uint64_t left_to_table(std::uint64_t word) {
  constexpr std::uint64_t high = each_byte(0x80);
  // No byte carries or borrows into the next: the top bit is taken from, or added to,
  // seven low bits.
  const std::uint64_t from_0 = (word | high) - each_byte('0');
  const std::uint64_t from_open_bracket = (word & each_byte(0x7F)) + each_byte(0x80 - '[');
  return (word | ~from_0 | from_open_bracket) & high;
}

}  // namespace

std::size_t host_component(std::string_view dos, char* const out) {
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
    const std::uint64_t word = at + 8 <= size ? word_at(text + at) : tail_word(text + size, size - at, size);
    const auto plain = static_cast<std::size_t>(std::countr_zero(left_to_table(word))) / 8;
    put_word(o, word);
    o += plain;
    at += plain;
    if (plain != 0) kept = o;
    if (plain == 8) continue;
    if (at == size) break;
    // That one by its form.
    const std::uint64_t form = host_forms[static_cast<unsigned char>(word >> (8 * plain))];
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

std::string host_component(std::string_view dos) {
  std::string host(host_component_room(dos.size()), '\0');
  const std::size_t length = host_component(dos, host.data());
  host.resize(length == not_a_component ? 0 : length);
  return host;
}

std::string dos_text(std::string_view host) {
  std::string out;
  for (std::size_t i = 0; i < host.size();) {
    const Cp437Step step = cp437_step(host.substr(i));
    if (static_cast<unsigned char>(host[i]) < 0x80) {
      out += host[i] == '/' ? '\\' : capital(host[i]);
    } else if (step.byte >= 0x80) {
      out += static_cast<char>(step.byte);
    } else {
      out.append(host.substr(i, step.length));
    }
    i += step.length;
  }
  return out;
}

}  // namespace zb
