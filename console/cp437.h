#pragma once
// Code page 437, the character set of every text in this system, and its Unicode form.

#include <array>
#include <string>
#include <string_view>

namespace zb {

/// The Unicode character of each code page 437 byte as the PC screen shows it:
/// 0x01-0x1F and 0x7F are glyphs (U+263A, U+263B, ..., U+2302), 0x80-0xFF the
/// standard mapping (0xDB U+2588, 0xFF U+00A0); 0x00 is a blank (U+0020), so a cell
/// drawn through this table never sends a control character to a terminal.
extern const std::array<char32_t, 256> cp437_to_unicode;

/// Appends the UTF-8 form of `c` to `out`.
void append_utf8(char32_t c, std::string& out);

/// Every byte of `text` as its screen glyph, in UTF-8 (control bytes become glyphs).
std::string cp437_to_utf8(std::string_view text);

/// A file name in UTF-8: bytes 0x00-0x7F stay as they are, bytes above 127 become
/// their code page 437 character ("CAF\x82" gives "CAFé").
std::string cp437_name_to_utf8(std::string_view text);

}  // namespace zb
