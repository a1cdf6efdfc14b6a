#pragma once
// A name looked at eight bytes at a time: every entry's name, and every name of a
// directory read, is looked at, and a name is mostly shorter than sixteen bytes.

#include <cstdint>
#include <cstring>
#include <string_view>

namespace zb {

/// `b` in each byte of a word.
constexpr std::uint64_t each_byte(unsigned char b) { return std::uint64_t{0x0101010101010101} * b; }

/// Hands `take` each eight bytes of `name` as one word, the last eight overlapping the
/// ones before; a name shorter than eight as one word, its bytes in the low ones and
/// zeros above. Nothing for an empty name.
template <typename Take>
[[gnu::always_inline]] inline void words_of(std::string_view name, Take take) {
  const char* const bytes = name.data();
  const std::size_t size = name.size();
  std::uint64_t word = 0;
  if (size < 8) {
    if (size == 0) return;
    for (std::size_t i = 0; i < size; ++i) word = word << 8 | static_cast<unsigned char>(bytes[i]);
    take(word);
    return;
  }
  for (std::size_t at = 0; at + 8 < size; at += 8) {
    std::memcpy(&word, bytes + at, sizeof word);
    take(word);
  }
  std::memcpy(&word, bytes + size - 8, sizeof word);
  take(word);
}

/// The top bit of each byte of `word` that is zero: exact where any is (a borrow can
/// only mark a byte above a zero one).
constexpr std::uint64_t zero_bytes(std::uint64_t word) {
  return (word - each_byte(1)) & ~word & each_byte(0x80);
}

}  // namespace zb
