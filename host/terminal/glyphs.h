#pragma once
// What kind of terminal the screen is on, from TERM and the locale, and how each code
// page 437 glyph is sent to it: in UTF-8, in the locale's own character set, or in
// 7-bit ASCII with the terminal's own line drawing.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/common/charset.h"

namespace zb {

/// The terminals whose differences the screen minds.
enum class TerminalType {
  /// xterm and everything like it (VTE, kitty, rxvt, tmux, screen, ...), and a TERM
  /// that is unset or unknown: 16 colours, UTF-8 unless the locale names another set.
  xterm_like,
  /// The Linux console: as xterm_like, with the cursor shaped its own way.
  linux_console,
  /// A DEC VT100 to VT520 ("vt100", "vt220-8bit", ...): no colours, the bright ones as
  /// bold, as the PC's monochrome display showed them; 7-bit ASCII with the VT's line
  /// drawing for the box and block glyphs.
  vt,
  /// "dumb": no escape sequence at all; a plain account of the screen's lines.
  dumb,
};

struct TerminalKind {
  TerminalType type = TerminalType::xterm_like;
  /// The character set the locale names when it is not UTF-8 ("ISO-8859-1",
  /// "KOI8-R"); empty for UTF-8, which a locale that names none keeps.
  std::string charset;
};

/// The kind for TERM `term` (null: unset) and the locale's character set `charset`
/// (empty for UTF-8).
TerminalKind terminal_kind(const char* term, const std::string& charset);

/// How one glyph is sent: its bytes, and whether they are of the terminal's line
/// drawing set (DEC special graphics, entered with ESC ( 0 and left with ESC ( B).
struct Glyph {
  std::string bytes;
  bool line_drawing = false;
};
using GlyphTable = std::array<Glyph, 256>;

/// Every glyph in UTF-8 (through cp437_to_unicode).
GlyphTable utf8_glyphs();
/// Every glyph in `charset` where it has the character; else a line or block glyph in
/// the terminal's line drawing, and any other in the nearest ASCII ("?" at worst).
GlyphTable charset_glyphs(const std::string& charset);
/// 7-bit ASCII: printable ASCII as it is, line and block glyphs in the line drawing,
/// every other glyph in the nearest ASCII.
GlyphTable ascii_glyphs();
/// The glyphs for a terminal of `kind`.
GlyphTable glyphs_for(const TerminalKind& kind);

}  // namespace zb
