#pragma once
// Terminal input bytes to PC key events. A pure decoder: it never reads, never sleeps,
// and is told when the wait for the rest of a sequence has expired.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/key_source.h"

namespace zb {

/// PC extended key codes the decoder produces (the keyboard's scan codes).
namespace pc_key {
inline constexpr std::uint8_t ctrl_2 = 3;
inline constexpr std::uint8_t alt_backspace = 14;
inline constexpr std::uint8_t shift_tab = 15;
inline constexpr std::uint8_t alt_enter = 28;
inline constexpr std::uint8_t f1 = 59;  // F1..F10 are 59..68
inline constexpr std::uint8_t home = 71;
inline constexpr std::uint8_t up = 72;
inline constexpr std::uint8_t pg_up = 73;
inline constexpr std::uint8_t left = 75;
inline constexpr std::uint8_t keypad_5 = 76;
inline constexpr std::uint8_t right = 77;
inline constexpr std::uint8_t end = 79;
inline constexpr std::uint8_t down = 80;
inline constexpr std::uint8_t pg_dn = 81;
inline constexpr std::uint8_t ins = 82;
inline constexpr std::uint8_t del = 83;
inline constexpr std::uint8_t ctrl_left = 115;
inline constexpr std::uint8_t ctrl_right = 116;
inline constexpr std::uint8_t ctrl_end = 117;
inline constexpr std::uint8_t ctrl_pg_dn = 118;
inline constexpr std::uint8_t ctrl_home = 119;
inline constexpr std::uint8_t ctrl_pg_up = 132;
inline constexpr std::uint8_t f11 = 133;
inline constexpr std::uint8_t f12 = 134;
/// Not a PC key: what a typed character without a code page 437 form becomes. It lies
/// outside the recognised codes, so the keyboard operations discard it.
inline constexpr std::uint8_t unmappable = 0;
}  // namespace pc_key

enum class DecodeStatus {
  key,          // `event` is a key; `length` bytes were used
  paste_begin,  // a bracketed paste starts; `length` bytes were used
  paste_end,    // the bracketed paste ends; `length` bytes were used
  need_more,    // the bytes are the start of a sequence; nothing was used
  invalid,      // `length` bytes form nothing known and are to be dropped
};

struct DecodeResult {
  DecodeStatus status = DecodeStatus::need_more;
  std::size_t length = 0;
  KeyEvent event{};
  bool operator==(const DecodeResult&) const = default;
};

/// Decodes the first key of `bytes`. `in_paste`: the bytes lie inside a bracketed paste,
/// where everything up to the paste's end is typed text and control bytes are dropped.
/// `timed_out`: no more bytes came within the wait, so an incomplete sequence is settled
/// as what it is so far (a lone ESC is the Esc key, ESC x is Alt-x). Empty `bytes` give
/// need_more; with `timed_out`, other bytes never do.
DecodeResult decode_key(std::string_view bytes, bool in_paste, bool timed_out);

/// The code page 437 byte that shows Unicode character `c`, if there is one. Bytes
/// 0x01-0x1F and 0x7F answer for their glyphs (U+263A gives 1).
std::optional<std::uint8_t> cp437_from_unicode(char32_t c);

/// Text in UTF-8 (a command line) in code page 437: every character that has a code
/// page 437 form becomes that byte; ASCII, malformed bytes and characters without a
/// form stay as they are.
std::string utf8_to_cp437(std::string_view text);

/// The decoder with its buffer and paste state, as a terminal reader uses it.
class KeyDecoder {
 public:
  /// Appends bytes read from the terminal.
  void feed(std::string_view bytes) { buffer_.append(bytes); }
  /// Decodes what the buffer holds into `out`, in order. With `timed_out`, a sequence
  /// that is still incomplete is settled too. Leaves the incomplete rest buffered.
  void decode(std::vector<KeyEvent>& out, bool timed_out);
  /// True when bytes wait for the rest of their sequence.
  bool has_partial() const { return !buffer_.empty(); }
  bool in_paste() const { return in_paste_; }
  /// Drops buffered bytes (the paste state stays: the rest of a paste is still text).
  void clear() { buffer_.clear(); }

 private:
  std::string buffer_;
  bool in_paste_ = false;
};

}  // namespace zb
