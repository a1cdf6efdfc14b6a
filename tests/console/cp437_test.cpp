#include "console/cp437.h"

#include <gtest/gtest.h>

#include <set>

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

TEST(Cp437Test, EveryByteButNulHasItsOwnPrintableCharacter) {
  std::set<char32_t> seen;
  for (unsigned b = 1; b < 256; ++b) {
    EXPECT_GE(cp437_to_unicode[b], U' ') << b;
    EXPECT_TRUE(cp437_to_unicode[b] < 0x7F || cp437_to_unicode[b] >= 0xA0) << b;
    seen.insert(cp437_to_unicode[b]);
  }
  EXPECT_EQ(seen.size(), 255u);
}

TEST(Cp437Test, Utf8FormsOfOneTwoAndThreeBytes) {
  EXPECT_EQ(cp437_to_utf8("A\x82\xC9\x01"), "A\xC3\xA9\xE2\x95\x94\xE2\x98\xBA");
  std::string s;
  append_utf8(U'\U0001F600', s);
  EXPECT_EQ(s, "\xF0\x9F\x98\x80");
}

TEST(Cp437Test, FileNamesKeepTheLowerHalfAsItIs) {
  EXPECT_EQ(cp437_name_to_utf8("CAF\x82.TXT"), "CAF\xC3\xA9.TXT");
  EXPECT_EQ(cp437_name_to_utf8(std::string_view("A\x7F\x01", 3)), "A\x7F\x01");
}

}  // namespace
}  // namespace zb
