#pragma once
// Takes a fuzz input apart into small decisions. Past the end every read gives zero,
// so every input, even an empty one, is a complete script.
#include <cstddef>
#include <cstdint>
#include <string>

namespace zb::fuzz {

class ByteReader {
 public:
  ByteReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool empty() const { return pos_ >= size_; }
  std::uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  /// A value in lo..hi.
  int in_range(int lo, int hi) { return lo + byte() % (hi - lo + 1); }
  /// Up to `max` bytes, the length taken from the input first.
  std::string text(std::size_t max) {
    std::size_t n = byte();
    if (n > max) n = max;
    std::string s;
    while (s.size() < n && !empty()) s += static_cast<char>(byte());
    return s;
  }
  /// Everything not yet read.
  std::string rest() {
    std::string s(reinterpret_cast<const char*>(data_ + pos_), size_ - pos_);
    pos_ = size_;
    return s;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

}  // namespace zb::fuzz
