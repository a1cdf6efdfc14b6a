// The terminal's kind from TERM and the locale, and the glyphs each kind is sent.
#include "host/terminal/glyphs.h"

#include <gtest/gtest.h>
#include <locale.h>

namespace zb {
namespace {

// The rows mark where the vt family ends: "vt" with three digits counts, with or without a suffix
// after a hyphen, so "vt220-8bit" is in. "vt52" has two digits, "vt1000" four and "vte-256color"
// none, and they fall to xterm_like as unknown names do.
TEST(TerminalKindTest, TheTypeFromTerm) {
  const struct {
    const char* term;
    TerminalType type;
  } table[] = {
      {nullptr, TerminalType::xterm_like},  // unset: a terminal is there, so xterm-like
      {"", TerminalType::xterm_like},
      {"xterm-256color", TerminalType::xterm_like},
      {"tmux-256color", TerminalType::xterm_like},
      {"screen", TerminalType::xterm_like},
      {"linux", TerminalType::linux_console},
      {"linux-16color", TerminalType::linux_console},
      {"dumb", TerminalType::dumb},
      {"vt100", TerminalType::vt},
      {"vt102", TerminalType::vt},
      {"vt220", TerminalType::vt},
      {"vt220-8bit", TerminalType::vt},
      {"vt520", TerminalType::vt},
      {"vt52", TerminalType::xterm_like},
      {"vt1000", TerminalType::xterm_like},
      {"vte-256color", TerminalType::xterm_like},
  };
  for (const auto& row : table) {
    EXPECT_EQ(terminal_kind(row.term, "").type, row.type)
        << (row.term ? row.term : "(unset)");
  }
}

// The first of LC_ALL, LC_CTYPE and LANG that is neither null nor empty decides alone, even when
// it yields no set: LC_ALL "en_US.UTF-8" over LC_CTYPE "ru_RU.KOI8-R" gives "", not KOI8-R. An
// empty result stands for UTF-8. Other sets come back as spelled, less any modifier:
// "de_DE.iso88591@euro" gives "iso88591".
TEST(TerminalKindTest, TheCharacterSetIsTheOneTheLocaleNamesWhereItIsNotInstalled) {
  const struct {
    const char *lc_all, *lc_ctype, *lang, *charset;
  } table[] = {
      {nullptr, nullptr, nullptr, ""},  // no locale at all keeps UTF-8
      {nullptr, nullptr, "C", ""},
      {nullptr, nullptr, "POSIX", ""},
      {nullptr, nullptr, "C.UTF-8", ""},
      {nullptr, nullptr, "en_US.utf8", ""},
      {nullptr, nullptr, "de_DE.ISO-8859-1", "ISO-8859-1"},
      {nullptr, nullptr, "de_DE.iso88591@euro", "iso88591"},
      {nullptr, "ru_RU.KOI8-R", "en_US.UTF-8", "KOI8-R"},
      {"en_US.UTF-8", "ru_RU.KOI8-R", nullptr, ""},
      {"", "ru_RU.KOI8-R", nullptr, "KOI8-R"},  // an empty one counts as unset
  };
  for (const auto& row : table) {
    EXPECT_EQ(locale_charset(row.lc_all, row.lc_ctype, row.lang), row.charset)
        << (row.lang ? row.lang : "") << " " << (row.lc_ctype ? row.lc_ctype : "");
  }
  EXPECT_EQ(terminal_kind("xterm", "KOI8-R").charset, "KOI8-R");
}

// Asks the C library by building a locale object for LC_CTYPE alone. newlocale returns a zero
// handle on failure, which must not reach freelocale.
bool installed(const char* locale) {
  const locale_t l = newlocale(LC_CTYPE_MASK, locale, static_cast<locale_t>(0));
  if (l != static_cast<locale_t>(0)) freelocale(l);
  return l != static_cast<locale_t>(0);
}

// The character set is the C library's for the locale of LC_CTYPE where that locale is
// installed; else the one its name gives, else UTF-8.
TEST(TerminalKindTest, TheCharacterSetIsTheCLibrarysForAnInstalledLocale) {
  // No row depends on a generated locale. "xx_XX" is made up, so only its name can supply a set,
  // while "C" and "POSIX" exist everywhere and must still give "" for UTF-8.
  const struct {
    const char *lc_all, *lc_ctype, *lang, *charset;
  } not_installed[] = {
      {nullptr, nullptr, nullptr, ""},
      {nullptr, nullptr, "C", ""},
      {nullptr, nullptr, "POSIX", ""},
      {nullptr, nullptr, "C.UTF-8", ""},
      {nullptr, nullptr, "xx_XX", ""},
      {nullptr, nullptr, "xx_XX.KOI8-R", "KOI8-R"},
      {"C", "xx_XX.KOI8-R", nullptr, ""},
  };
  // Runs ahead of the skip below, so these rows are checked even where en_US is absent.
  for (const auto& row : not_installed) {
    EXPECT_EQ(charset_of_locale(row.lc_all, row.lc_ctype, row.lang), row.charset)
        << (row.lc_all ? row.lc_all : "") << " " << (row.lc_ctype ? row.lc_ctype : "") << " " << (row.lang ? row.lang : "");
  }
  // en_US as the C library has it without a set in its name: ISO-8859-1, which the test
  // set-up (scripts/setup) generates.
  if (!installed("en_US")) GTEST_SKIP() << "the locale en_US (ISO-8859-1) is not installed: scripts/setup --tests as root makes it";
  // Plain "en_US" names no set, so ISO-8859-1 can come only from the C library; reading the name
  // alone would give "". The fourth row shows that LC_ALL still outranks an installed LC_CTYPE.
  const struct {
    const char *lc_all, *lc_ctype, *lang, *charset;
  } with_en_us[] = {
      {nullptr, nullptr, "en_US", "ISO-8859-1"},
      {nullptr, "en_US", "C.UTF-8", "ISO-8859-1"},
      {"", "en_US", nullptr, "ISO-8859-1"},
      {"C.UTF-8", "en_US", nullptr, ""},
      {nullptr, nullptr, "en_US.ISO-8859-1", "ISO-8859-1"},
  };
  for (const auto& row : with_en_us) {
    EXPECT_EQ(charset_of_locale(row.lc_all, row.lc_ctype, row.lang), row.charset)
        << (row.lc_all ? row.lc_all : "") << " " << (row.lc_ctype ? row.lc_ctype : "") << " " << (row.lang ? row.lang : "");
  }
}

// The table is indexed by code page 437 byte. With line_drawing set, the byte is a letter of the
// terminal's line-drawing set: 0xC4 becomes "q", which shows as a horizontal line there and as a
// plain q if the flag is lost. Accented letters lose their accent instead, as 0x82 gives "e".
TEST(GlyphsTest, SevenBitAsciiDrawsLinesWithTheTerminalsLineDrawing) {
  const GlyphTable t = ascii_glyphs();
  for (int b = 0x20; b < 0x7F; ++b) EXPECT_EQ(t[b].bytes, std::string(1, static_cast<char>(b)));
  const struct {
    std::uint8_t glyph;
    const char* bytes;
    bool line_drawing;
  } table[] = {
      {0xDB, "a", true}, {0xDF, "o", true}, {0xDC, "s", true}, {0xC4, "q", true},
      {0xBA, "x", true}, {0xC9, "l", true}, {0xC5, "n", true}, {0x82, "e", false},
      {0x81, "u", false}, {0xE1, "B", false}, {0x01, "O", false}, {0x00, " ", false},
  };
  for (const auto& row : table) {
    EXPECT_EQ(t[row.glyph].bytes, row.bytes) << int(row.glyph);
    EXPECT_EQ(t[row.glyph].line_drawing, row.line_drawing) << int(row.glyph);
  }
  // Holds for the whole table, not just the rows above: a control byte or one above 0x7E would not
  // be plain 7-bit text. Switching to line drawing is therefore told by the flag, never by bytes
  // inside a glyph.
  for (const Glyph& g : t) {
    for (unsigned char c : g.bytes) EXPECT_TRUE(c >= 0x20 && c < 0x7F) << int(c);
  }
}

// The choice is made glyph by glyph: what the set can express is sent in its own bytes, and only
// the rest falls back to line drawing.
TEST(GlyphsTest, ALocalesCharacterSetGetsItsOwnBytesAndLineDrawingForTheRest) {
  const GlyphTable latin1 = charset_glyphs("ISO-8859-1");
  EXPECT_EQ(latin1[0x82].bytes, "\xE9");  // é
  EXPECT_EQ(latin1[0xFF].bytes, "\xA0");  // no-break space
  EXPECT_TRUE(latin1[0xDB].line_drawing);  // no block in Latin-1
  EXPECT_EQ(latin1['A'].bytes, "A");
  const GlyphTable koi8 = charset_glyphs("KOI8-R");
  EXPECT_FALSE(koi8[0xDB].line_drawing);  // KOI8-R has its blocks
  EXPECT_EQ(koi8[0xDB].bytes, "\x8D");
  // A set that cannot be converted to gets 7-bit ASCII.
  const GlyphTable none = charset_glyphs("NO-SUCH-SET");
  EXPECT_EQ(none[0x82].bytes, "e");
  EXPECT_TRUE(none[0xDB].line_drawing);
}

// The character set still applies to letters, so 0x82 stays é in Latin-1. Blocks that Latin-1
// lacks become plain ASCII marks, since line drawing is ruled out.
TEST(GlyphsTest, ADumbTerminalGetsNoLineDrawing) {
  const GlyphTable t = glyphs_for({TerminalType::dumb, "ISO-8859-1"});
  for (const Glyph& g : t) EXPECT_FALSE(g.line_drawing);
  EXPECT_EQ(t[0xDB].bytes, "#");
  EXPECT_EQ(t[0xDF].bytes, "-");
  EXPECT_EQ(t[0x82].bytes, "\xE9");
  EXPECT_EQ(glyphs_for({TerminalType::dumb, ""})[0xDB].bytes, "\u2588");
}

}  // namespace
}  // namespace zb
