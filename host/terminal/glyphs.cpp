#include "host/terminal/glyphs.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>

#include "console/cp437.h"

namespace zb {

namespace {

// The line and block glyphs of code page 437 with a glyph of the VT's line drawing
// set, by shape: double lines as single ones, every block as the checkerboard, the
// upper and lower half blocks as the top and bottom scan lines.
char line_drawing_of(std::uint8_t b) {
  switch (b) {
    case 0xC4: case 0xCD: return 'q';                                  // ─ ═
    case 0xB3: case 0xBA: return 'x';                                  // │ ║
    case 0xDA: case 0xC9: case 0xD5: case 0xD6: return 'l';            // ┌ ╔ ╒ ╓
    case 0xBF: case 0xBB: case 0xB8: case 0xB7: return 'k';            // ┐ ╗ ╕ ╖
    case 0xC0: case 0xC8: case 0xD4: case 0xD3: return 'm';            // └ ╚ ╘ ╙
    case 0xD9: case 0xBC: case 0xBE: case 0xBD: return 'j';            // ┘ ╝ ╛ ╜
    case 0xC3: case 0xCC: case 0xC6: case 0xC7: return 't';            // ├ ╠ ╞ ╟
    case 0xB4: case 0xB9: case 0xB5: case 0xB6: return 'u';            // ┤ ╣ ╡ ╢
    case 0xC2: case 0xCB: case 0xD1: case 0xD2: return 'w';            // ┬ ╦ ╤ ╥
    case 0xC1: case 0xCA: case 0xCF: case 0xD0: return 'v';            // ┴ ╩ ╧ ╨
    case 0xC5: case 0xCE: case 0xD8: case 0xD7: return 'n';            // ┼ ╬ ╪ ╫
    case 0xDB: case 0xB0: case 0xB1: case 0xB2: case 0xFE: return 'a';  // █ ░ ▒ ▓ ■
    case 0xDF: return 'o';                                             // ▀
    case 0xDC: return 's';                                             // ▄
    case 0xDD: case 0xDE: return 'x';                                  // ▌ ▐
    case 0x04: return '`';                                             // ♦
    case 0xF8: return 'f';                                             // °
    case 0xF1: return 'g';                                             // ±
    case 0xF3: return 'y';                                             // ≤
    case 0xF2: return 'z';                                             // ≥
    case 0xE3: return '{';                                             // π
    case 0x9C: return '}';                                             // £
    case 0xFA: case 0xF9: return '~';                                  // · ∙
    default: return 0;
  }
}

// The nearest ASCII of every glyph: letters without their accents, lines and corners
// drawn with - | +, blocks as #, the rest as a look-alike or "?".
constexpr std::string_view ascii_low =
    " OO*****ooo????*><|!PS_|^v><L-^v";  // 0x00-0x1F (0x00 is a blank)
constexpr std::string_view ascii_high =
    "CueaaaaceeeiiiAAEaAooouuyOUcLYPf"   // 0x80-0x9F
    "aiounNao?--24!<>###||||++||+++++"   // 0xA0-0xBF
    "++++-+||++++|-+++++++++++++#_||-"   // 0xC0-0xDF
    "aBGpSsutFTOdofen=+><||/~o..Vn2# ";  // 0xE0-0xFF
static_assert(ascii_low.size() == 0x20 && ascii_high.size() == 0x80);

char ascii_of(std::uint8_t b) {
  if (b < 0x20) return ascii_low[b];
  if (b < 0x7F) return static_cast<char>(b);
  if (b == 0x7F) return '^';  // ⌂
  return ascii_high[b - 0x80];
}

}  // namespace

TerminalKind terminal_kind(const char* term, const std::string& charset) {
  TerminalKind kind;
  std::string_view t = term ? term : "";
  if (t == "dumb") {
    kind.type = TerminalType::dumb;
  } else if (t.starts_with("linux")) {
    kind.type = TerminalType::linux_console;
  } else if (t.size() >= 5 && t.starts_with("vt") && t[2] >= '1' && t[2] <= '5' &&
             t[3] >= '0' && t[3] <= '9' && t[4] >= '0' && t[4] <= '9' &&
             (t.size() == 5 || t[5] == '-')) {
    kind.type = TerminalType::vt;
  }
  kind.charset = charset;
  return kind;
}

GlyphTable utf8_glyphs() {
  GlyphTable t;
  for (int b = 0; b < 256; ++b) append_utf8(cp437_to_unicode[b], t[b].bytes);
  return t;
}

GlyphTable ascii_glyphs() {
  GlyphTable t;
  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<std::uint8_t>(b);
    if (const char line = line_drawing_of(byte); line && !(b >= 0x20 && b < 0x7F)) {
      t[b] = {std::string(1, line), true};
    } else {
      t[b].bytes = std::string(1, ascii_of(byte));
    }
  }
  return t;
}

GlyphTable charset_glyphs(const std::string& charset) {
  GlyphTable t = ascii_glyphs();
  iconv_t cd = iconv_open(charset.c_str(), "UTF-8");
  // A set that cannot be converted to is served by 7-bit ASCII, which every one holds.
  if (cd == reinterpret_cast<iconv_t>(-1)) return t;
  for (int b = 0; b < 256; ++b) {
    if (b >= 0x20 && b < 0x7F) continue;
    std::string in;
    append_utf8(cp437_to_unicode[b], in);
    char out[16];
    char* in_p = in.data();
    std::size_t in_left = in.size();
    char* out_p = out;
    std::size_t out_left = sizeof out;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &in_p, &in_left, &out_p, &out_left) == static_cast<std::size_t>(-1)) continue;
    const std::string bytes(out, static_cast<std::size_t>(out_p - out));
    // The conversion gives control bytes for no character; checked all the same, as a
    // control byte would act instead of showing.
    bool shows = !bytes.empty();
    for (unsigned char c : bytes) shows = shows && c >= 0x20 && c != 0x7F;
    if (shows) t[b] = {bytes, false};
  }
  iconv_close(cd);
  return t;
}

GlyphTable glyphs_for(const TerminalKind& kind) {
  switch (kind.type) {
    case TerminalType::vt:
      return ascii_glyphs();
    case TerminalType::dumb: {
      // No escape sequence: the line drawing is out, its glyphs in ASCII.
      GlyphTable t = kind.charset.empty() ? utf8_glyphs() : charset_glyphs(kind.charset);
      for (int b = 0; b < 256; ++b) {
        if (t[b].line_drawing) t[b] = {std::string(1, ascii_of(static_cast<std::uint8_t>(b))), false};
      }
      return t;
    }
    default:
      return kind.charset.empty() ? utf8_glyphs() : charset_glyphs(kind.charset);
  }
}

}  // namespace zb
