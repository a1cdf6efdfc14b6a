#pragma once
// Whole numbers that say what they count (a screen row, a column, a channel), so that
// one can never be passed where another is meant.

#include <compare>

namespace zb {

/// A whole number of one `Kind`: made explicitly, compared and stepped within its kind,
/// and turned back into a plain number only by value().
template <typename Kind>
class Numbered {
 public:
  constexpr Numbered() = default;
  constexpr explicit Numbered(int value) : value_(value) {}
  constexpr int value() const { return value_; }
  constexpr auto operator<=>(const Numbered&) const = default;

  constexpr Numbered& operator++() {
    ++value_;
    return *this;
  }
  constexpr Numbered& operator--() {
    --value_;
    return *this;
  }
  constexpr Numbered operator+(int n) const { return Numbered(value_ + n); }
  constexpr Numbered operator-(int n) const { return Numbered(value_ - n); }
  /// How many steps lie between two numbers of the kind.
  constexpr int operator-(Numbered other) const { return value_ - other.value_; }

 private:
  int value_ = 0;
};

}  // namespace zb
