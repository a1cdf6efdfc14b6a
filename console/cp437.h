#pragma once
// Code page 437, the character set of every text of the DOS machine, and its Unicode
// form in UTF-8, the host's: the one table and the one UTF-8 codec of the program.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zb {

/// The Unicode character of each code page 437 byte as the PC screen shows it:
/// 0x01-0x1F and 0x7F are glyphs (U+263A, U+263B, ..., U+2302), 0x80-0xFF the
/// standard mapping (0xDB U+2588, 0xFF U+00A0); 0x00 is a blank (U+0020), so a cell
/// drawn through this table never sends a control character to a terminal.
extern const std::array<char32_t, 256> cp437_to_unicode;

/// The code page 437 byte that shows Unicode character `c`, if there is one. Bytes
/// 0x01-0x1F and 0x7F answer for their glyphs (U+263A gives 1); byte 0 never does.
std::optional<std::uint8_t> cp437_from_unicode(char32_t c);

/// Writes the UTF-8 form of `c` (one to four bytes) at `out`; the end of what it wrote.
/// Inline: a file name's bytes above 127 go through it one by one.
inline char* put_utf8(char32_t c, char* out) {
  if (c < 0x80) {
    *out++ = static_cast<char>(c);
  } else if (c < 0x800) {
    *out++ = static_cast<char>(0xC0 | (c >> 6));
    *out++ = static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    *out++ = static_cast<char>(0xE0 | (c >> 12));
    *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (c & 0x3F));
  } else {
    *out++ = static_cast<char>(0xF0 | (c >> 18));
    *out++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}
/// The most bytes a code page 437 character takes in UTF-8.
inline constexpr std::size_t max_cp437_utf8 = 3;
/// Appends the UTF-8 form of `c` to `out`.
void append_utf8(char32_t c, std::string& out);

/// One UTF-8 character at the start of `bytes`.
struct Utf8Char {
  char32_t code = 0;
  /// Bytes it takes; 0 when `bytes` ends inside a character that may still complete.
  std::size_t length = 0;
};
/// The UTF-8 character that `bytes` (not empty) begins with, or nullopt when its first
/// byte begins none: ASCII, a stray continuation byte, an overlong form, a surrogate
/// or a code point above U+10FFFF.
std::optional<Utf8Char> decode_utf8(std::string_view bytes);

/// One step through UTF-8 text read as code page 437: the character at the start of
/// `text` (not empty) and the bytes it takes. `byte` is its code page 437 byte (ASCII
/// as it is), or -1 for a byte that begins no whole character (taking 1) and for a
/// character that code page 437 has no form for (taking all its bytes).
struct Cp437Step {
  std::size_t length = 1;
  int byte = -1;
};
Cp437Step cp437_step(std::string_view text);

/// A line of a listing that is UTF-8 text, in code page 437: when every byte above 127
/// belongs to a UTF-8 character that has a code page 437 form above 127 (a letter, a
/// sign, a box glyph), the line becomes those bytes and the result is true. Any other
/// line stays as it is, its bytes code page 437 as a DOS-made listing holds them.
bool utf8_line_to_cp437(std::string& line);

/// Text in UTF-8 (a command line) in code page 437: every character that has a code
/// page 437 form becomes that byte; ASCII, malformed bytes and characters without a
/// form stay as they are.
std::string utf8_to_cp437(std::string_view text);

/// A file name in UTF-8: bytes 0x00-0x7F stay as they are, bytes above 127 become
/// their code page 437 character ("CAF\x82" gives "CAFé").
std::string cp437_name_to_utf8(std::string_view text);

}  // namespace zb
