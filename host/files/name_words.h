#pragma once
// A name looked at eight bytes at a time: every entry's name, and every name of a
// directory read, is looked at, and a name is mostly shorter than sixteen bytes.

#include <bit>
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
[[gnu::always_inline]] inline void words_of(std::string_view name, Take take);

/// The eight bytes at `p` as a word whose byte i is bits 8i to 8i+7, on any machine.
inline std::uint64_t word_at(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return word;
}

/// The last `count` (1 to 8) bytes before `end` in the low bytes of a word, as word_at
/// orders them, zeros above, where `readable` bytes before `end` may be read (at least
/// `count`): only those.
inline std::uint64_t tail_word(const char* end, std::size_t count, std::size_t readable) {
  if (readable >= 8) return word_at(end - 8) >> (8 * (8 - count));
  // Fewer than eight to read: two overlapping halves, or three bytes.
  const char* const p = end - count;
  const auto byte = [](char c) { return std::uint64_t{static_cast<unsigned char>(c)}; };
  if (count >= 4) {
    std::uint32_t low, high;
    std::memcpy(&low, p, sizeof low);
    std::memcpy(&high, end - 4, sizeof high);
    if constexpr (std::endian::native == std::endian::big) {
      low = __builtin_bswap32(low);
      high = __builtin_bswap32(high);
    }
    return low | std::uint64_t{high} << (8 * (count - 4));
  }
  return byte(p[0]) | byte(p[count / 2]) << (8 * (count / 2)) | byte(p[count - 1]) << (8 * (count - 1));
}

template <typename Take>
[[gnu::always_inline]] inline void words_of(std::string_view name, Take take) {
  const char* const bytes = name.data();
  const std::size_t size = name.size();
  if (size < 8) {
    if (size != 0) take(tail_word(bytes + size, size, size));
    return;
  }
  for (std::size_t at = 0; at + 8 < size; at += 8) take(word_at(bytes + at));
  take(word_at(bytes + size - 8));
}

/// Writes `word` at `p` as eight bytes in the order word_at reads them.
inline void put_word(char* p, std::uint64_t word) {
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  std::memcpy(p, &word, sizeof word);
}

/// The top bit of each byte of `word` that is zero: exact where any is (a borrow can
/// only mark a byte above a zero one).
constexpr std::uint64_t zero_bytes(std::uint64_t word) {
  return (word - each_byte(1)) & ~word & each_byte(0x80);
}

}  // namespace zb
