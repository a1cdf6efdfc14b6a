#include "console/cp437.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace zb {

namespace {

// Whether some byte of `text` is not ASCII, looked at eight bytes at a time.
bool holds_high_bytes(std::string_view text) {
  // All bytes are merged by OR and tested once at the end, since bit 7 of a byte survives in its
  // place. The tail's bytes go into the lowest byte, which the mask covers as well.
  std::uint64_t seen = 0;
  std::size_t i = 0;
  for (; i + sizeof seen <= text.size(); i += sizeof seen) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, sizeof word);
    seen |= word;
  }
  for (; i < text.size(); ++i) seen |= static_cast<unsigned char>(text[i]);
  return (seen & 0x8080808080808080) != 0;
}

}  // namespace

// Indexed by byte value. Bytes below 0x20 and 0x7F stand here for the symbols they draw, not for
// control codes, so 0x0A is U+25D9.
const std::array<char32_t, 256> cp437_to_unicode = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,  // 20
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,  // 28
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  // 30
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,  // 38
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  // 40
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,  // 48
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  // 50
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,  // 58
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  // 60
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,  // 68
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  // 70
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,  // 78
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

// The reverse map is built on the first call and then shared. Control characters such as U+000A
// have no entry and give nullopt, which is why cp437_step passes ASCII through before it asks
// here.
std::optional<std::uint8_t> cp437_from_unicode(char32_t c) {
  static const auto table = [] {
    std::map<char32_t, std::uint8_t> t;
    // Byte 0 draws as a blank but is never typed as one: the blank is 0x20.
    for (int b = 255; b >= 1; --b) t[cp437_to_unicode[b]] = static_cast<std::uint8_t>(b);
    return t;
  }();
  const auto it = table.find(c);
  if (it == table.end()) return std::nullopt;
  return it->second;
}

// Needs at least one byte. Gives nullopt for malformed input, and length 0 when the text ends
// inside a sequence that was valid so far. E2 82 A7 starts with code 2, becomes 0x82 after the
// second byte and 0x20A7 after the third.
std::optional<Utf8Char> decode_utf8(std::string_view b) {
  const auto c0 = static_cast<unsigned char>(b[0]);
  std::size_t n;
  char32_t code;
  unsigned char lo = 0x80, hi = 0xBF;  // the allowed range of the second byte
  // 0x80 to 0xBF can only continue a character, and 0xC0 and 0xC1 could only start overlong forms,
  // so none of them is accepted as a first byte.
  if (c0 >= 0xC2 && c0 <= 0xDF) {
    n = 2, code = c0 & 0x1F;
  } else if (c0 >= 0xE0 && c0 <= 0xEF) {
    n = 3, code = c0 & 0x0F;
    if (c0 == 0xE0) lo = 0xA0;  // no overlong forms
    if (c0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (c0 >= 0xF0 && c0 <= 0xF4) {
    n = 4, code = c0 & 0x07;
    // Below 0x90 the code would fit in three bytes; after 0xF4, a second byte above 0x8F would
    // pass U+10FFFF, the last code point.
    if (c0 == 0xF0) lo = 0x90;
    if (c0 == 0xF4) hi = 0x8F;
  } else {
    return std::nullopt;
  }
  for (std::size_t i = 1; i < n; ++i) {
    if (i >= b.size()) return Utf8Char{0, 0};
    const auto c = static_cast<unsigned char>(b[i]);
    if (c < (i == 1 ? lo : 0x80) || c > (i == 1 ? hi : 0xBF)) return std::nullopt;
    code = (code << 6) | (c & 0x3F);
  }
  return Utf8Char{code, n};
}

// All or nothing: true means the line was replaced, false that it is unchanged, either because it
// is plain ASCII or because some character in it could not be converted.
bool utf8_line_to_cp437(std::string& line) {
  // Nearly every line is ASCII, which reads the same either way.
  if (!holds_high_bytes(line)) return false;
  const auto high = std::find_if(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
  if (high == line.end()) return false;
  std::string result(line.begin(), high);
  for (std::size_t i = static_cast<std::size_t>(high - line.begin()); i < line.size();) {
    const auto c = static_cast<unsigned char>(line[i]);
    if (c < 0x80) {
      result += line[i++];
      continue;
    }
    const Cp437Step step = cp437_step(std::string_view(line).substr(i));
    // Besides -1 for a failure, this turns down characters whose byte is a control code, such as
    // U+2022, which maps to 0x07 and would put a bell into the line.
    if (step.byte < 0x80) return false;
    result += static_cast<char>(step.byte);
    i += step.length;
  }
  line = result;  // the line's own room is kept
  return true;
}

// Needs a non-empty text. The length is at least 1 even on failure, so a caller's loop always
// moves on: a malformed or cut sequence is passed one byte at a time, a valid character without a
// CP437 byte as a whole.
Cp437Step cp437_step(std::string_view text) {
  const auto c = static_cast<unsigned char>(text.front());
  if (c < 0x80) return {1, c};
  const auto u = decode_utf8(text);
  if (!u || u->length == 0) return {1, -1};
  const auto b = cp437_from_unicode(u->code);
  return {u->length, b ? *b : -1};
}

std::string utf8_to_cp437(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const Cp437Step step = cp437_step(text.substr(i));
    if (step.byte >= 0) {
      out.push_back(static_cast<char>(step.byte));
    } else {
      // What has no CP437 byte stays as it was, so the result can mix both encodings: C3 A9 E2 82
      // AC becomes 82 E2 82 AC.
      out.append(text.substr(i, step.length));
    }
    i += step.length;
  }
  return out;
}

void append_utf8(char32_t c, std::string& out) {
  char bytes[4];
  out.append(bytes, put_utf8(c, bytes));
}

// Keeps bytes below 0x80 as they are, control codes and 0x7F included, where cp437_to_utf8 would
// put symbols in their place.
std::string cp437_name_to_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char b : text) {
    if (b < 0x80) {
      out += static_cast<char>(b);
    } else {
      append_utf8(cp437_to_unicode[b], out);
    }
  }
  return out;
}

}  // namespace zb
