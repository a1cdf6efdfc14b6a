/*
 * Checks the conversions between code page 437 bytes, Unicode characters and UTF-8. The table
 * cp437_to_unicode is the base: picked entries and its overall shape are tested first, and it then
 * serves to check cp437_from_unicode byte by byte. The other tests convert names, command-line
 * text and whole lines, and try decode_utf8 on sequences it must take, refuse or call unfinished.
 */
#include "console/cp437.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

namespace zb {
namespace {

TEST(Cp437Test, GlyphsOfTheControlRangeAndTheUpperHalf) {
  const std::pair<unsigned, char32_t> table[] = {
      {0x00, U' '},     {0x01, U'\u263A'}, {0x02, U'\u263B'}, {0x03, U'\u2665'},
      {0x07, U'\u2022'}, {0x0D, U'\u266A'}, {0x1A, U'\u2192'}, {0x1F, U'\u25BC'},
      {0x20, U' '},     {0x41, U'A'},      {0x7E, U'~'},      {0x7F, U'\u2302'},
      {0x80, U'\u00C7'}, {0x82, U'\u00E9'}, {0x9E, U'\u20A7'}, {0xB0, U'\u2591'},
      {0xC9, U'\u2554'}, {0xCD, U'\u2550'}, {0xDB, U'\u2588'}, {0xDC, U'\u2584'},
      {0xDF, U'\u2580'}, {0xE1, U'\u00DF'}, {0xE3, U'\u03C0'}, {0xFE, U'\u25A0'},
      {0xFF, U'\u00A0'}};
  for (auto [byte, ch] : table) EXPECT_EQ(cp437_to_unicode[byte], ch) << std::hex << byte;
}

// NUL is left out because it draws as a blank, as 0x20 does, and would count as a duplicate.
TEST(Cp437Test, EveryByteButNulHasItsOwnPrintableCharacter) {
  std::set<char32_t> seen;
  for (unsigned b = 1; b < 256; ++b) {
    EXPECT_GE(cp437_to_unicode[b], U' ') << b;
    // 0x7F to 0x9F are control characters in Unicode, which a terminal may act on instead of
    // drawing.
    EXPECT_TRUE(cp437_to_unicode[b] < 0x7F || cp437_to_unicode[b] >= 0xA0) << b;
    seen.insert(cp437_to_unicode[b]);
  }
  // The set drops duplicates, so 255 entries for 255 bytes means no two share a character; the way
  // back from Unicode depends on that.
  EXPECT_EQ(seen.size(), 255u);
}

TEST(Cp437Test, Utf8FormsOfOneTwoAndThreeBytes) {
  // Glyphs of the bytes A, 0x82, 0xC9 and 0x01, as a cell sends them, and one of four.
  std::string s;
  // The loop variable is unsigned because a plain char of 0x82 can be negative and would index
  // before the table.
  for (unsigned char b : std::string("A\x82\xC9\x01")) append_utf8(cp437_to_unicode[b], s);
  EXPECT_EQ(s, "A\xC3\xA9\xE2\x95\x94\xE2\x98\xBA");
  // append_utf8 adds to what the string holds, so the earlier nine bytes have to go first.
  s.clear();
  append_utf8(U'\U0001F600', s);
  EXPECT_EQ(s, "\xF0\x9F\x98\x80");
}

TEST(Cp437Test, FileNamesKeepTheLowerHalfAsItIs) {
  EXPECT_EQ(cp437_name_to_utf8("CAF\x82.TXT"), "CAF\xC3\xA9.TXT");
  // In a name 0x7F and 0x01 stay single bytes, although the table gives them the glyphs U+2302 and
  // U+263A.
  EXPECT_EQ(cp437_name_to_utf8(std::string_view("A\x7F\x01", 3)), "A\x7F\x01");
}

TEST(Cp437Test, UnicodeToCodePage437CoversEveryGlyph) {
  EXPECT_EQ(cp437_from_unicode(U'A'), 'A');
  EXPECT_EQ(cp437_from_unicode(U' '), ' ');  // never byte 0, which also draws as a blank
  EXPECT_EQ(cp437_from_unicode(U'\u263A'), 1);
  EXPECT_EQ(cp437_from_unicode(U'\u2302'), 0x7F);
  EXPECT_EQ(cp437_from_unicode(U'\u00A0'), 0xFF);
  EXPECT_EQ(cp437_from_unicode(U'\u20AC'), std::nullopt);
  // Starts at 1: byte 0 maps to U+0020, which comes back as 0x20 and not as 0.
  for (int b = 1; b < 256; ++b) {
    EXPECT_EQ(cp437_from_unicode(cp437_to_unicode[b]), b) << b;
  }
}

TEST(Cp437Test, CommandLineTextInCodePage437) {
  const struct {
    std::string utf8, cp437;
  } cases[] = {
      {"c:\\list.lst", "c:\\list.lst"},
      {"caf\xC3\xA9.lst", "caf\x82.lst"},
      {"\xE2\x96\x88\xC2\xBD", "\xDB\xAB"},
      {"euro\xE2\x82\xAC", "euro\xE2\x82\xAC"},  // no form: kept as it is
      {"bad\xFF\xC3", "bad\xFF\xC3"},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_to_cp437(c.utf8), c.cp437) << c.utf8;
}

TEST(Cp437Test, AUtf8CharacterAnywhereInALineIsRead) {
  // In the first eight bytes of the line or past them, and at its end.
  for (std::size_t length = 1; length <= 24; ++length) {
    for (std::size_t at = 0; at < length; ++at) {
      std::string line(length, 'A');
      std::string expected = line;
      expected[at] = '\x82';
      // Two bytes replace one, so the line is length + 1 bytes long until the conversion brings it
      // back to `length`.
      line.replace(at, 1, "\xC3\xA9");
      EXPECT_TRUE(utf8_line_to_cp437(line)) << length << " " << at;
      EXPECT_EQ(line, expected) << length << " " << at;
    }
    std::string plain(length, 'A');
    // False tells that nothing was converted: a line of ASCII alone stays as it was.
    EXPECT_FALSE(utf8_line_to_cp437(plain)) << length;
    EXPECT_EQ(plain, std::string(length, 'A'));
  }
}

// No value means refused. A value of length 0 means a character cut short, as E2 94 without its
// third byte; otherwise the length counts the bytes used, so the "x" after E2 94 80 is left out of
// the 3.
TEST(Cp437Test, Utf8DecodingRefusesWhatIsNotOneCharacter) {
  const struct {
    std::string bytes;
    std::optional<Utf8Char> result;
  } cases[] = {
      {"\xC3\xA9", Utf8Char{U'\u00E9', 2}},
      {"\xE2\x94\x80x", Utf8Char{U'\u2500', 3}},
      {"\xF0\x9F\x98\x80", Utf8Char{U'\U0001F600', 4}},
      {"\xE2\x94", Utf8Char{0, 0}},  // may still complete
      {"A", std::nullopt},             // ASCII is not decoded here
      {"\x80", std::nullopt},         // a stray continuation byte
      {"\xC0\x80", std::nullopt},     // overlong
      {"\xED\xA0\x80", std::nullopt},  // a surrogate
      {"\xF4\x90\x80\x80", std::nullopt},  // above U+10FFFF
      {"\xC3" "A", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = decode_utf8(c.bytes);
    // Must stop the test on a mismatch, since c.result is read below whenever `got` holds a value.
    ASSERT_EQ(got.has_value(), c.result.has_value()) << ::testing::PrintToString(c.bytes);
    if (got) {
      EXPECT_EQ(got->code, c.result->code) << ::testing::PrintToString(c.bytes);
      EXPECT_EQ(got->length, c.result->length) << ::testing::PrintToString(c.bytes);
    }
  }
}

}  // namespace
}  // namespace zb
