// The one escaper of the program's messages, and the form of every line.
#include "host/common/messages.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "console/cp437.h"
#include "host/common/charset.h"

namespace zb {
namespace {

TEST(MessagesTest, ControlBytesAndBrokenUtf8AreEscapedTheRestStays) {
  const struct {
    std::string text, shown;
  } cases[] = {
      {"plain text, (555)555-0199", "plain text, (555)555-0199"},
      {"\x1b]0;PWNED\a", "\\x1B]0;PWNED\\x07"},
      {"tab\there\r\n", "tab\\x09here\\x0D\\x0A"},
      {"del\x7f", "del\\x7F"},
      {"caf\xC3\xA9 \xE2\x96\x88", "caf\xC3\xA9 \xE2\x96\x88"},  // UTF-8 stays
      {"csi\xC2\x9B" "2J", "csi\\xC2\\x9B2J"},                    // C1 as a character
      {"raw\x9B" "2J", "raw\\x9B2J"},                             // C1 as a lone byte
      {"cut\xE2\x96", "cut\\xE2\\x96"},
      {"C:\\WC30\\FILE.LST", "C:\\WC30\\FILE.LST"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(escaped(c.text, MessageText::utf8), c.shown) << ::testing::PrintToString(c.text);
  }
}

TEST(MessagesTest, DosNamesShowTheirCodePageCharactersInUtf8) {
  EXPECT_EQ(shown_name("CAF\x82.TXT", MessageText::utf8), "CAF\xC3\xA9.TXT");
  EXPECT_EQ(shown_name("A\x1B" "B", MessageText::utf8), "A\\x1BB");
  // The name's UTF-8 form holds 9Bh, which in UTF-8 is no control; the character is.
  EXPECT_EQ(shown_name("\xBE" "2J.TXT", MessageText::utf8), "\xE2\x95\x9B" "2J.TXT");
}

// Where the reader takes another character set, a byte from 80h to 9Fh would act as a
// C1 control (9Bh is CSI, 9Dh OSC), and a UTF-8 character shows as other characters:
// only printable ASCII is written as it is.
TEST(MessagesTest, InAnotherCharacterSetOnlyPrintableAsciiStays) {
  const struct {
    std::string text, shown;
  } cases[] = {
      {"plain text, (555)555-0199 ~", "plain text, (555)555-0199 ~"},
      {"\x1b]0;PWNED\a", "\\x1B]0;PWNED\\x07"},
      {"del\x7f", "del\\x7F"},
      {"caf\xC3\xA9", "caf\\xC3\\xA9"},
      {"\xE2\x95\x9B" "2J", "\\xE2\\x95\\x9B2J"},  // BEh of code page 437, in UTF-8
      {"\xE2\x95\x9D" "0;X", "\\xE2\\x95\\x9D0;X"},  // BCh
      {"raw\x9B" "2J\xFF", "raw\\x9B2J\\xFF"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(escaped(c.text, MessageText::ascii), c.shown) << ::testing::PrintToString(c.text);
  }
}

// Whatever the bytes, what is written holds no control: in UTF-8 it is valid UTF-8 with
// no C0 or C1 control character and no DEL; in ASCII it is printable ASCII only. Every
// string of two bytes, and many longer ones.
TEST(MessagesTest, NoControlSurvivesTheEscaper) {
  std::vector<std::string> texts;
  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) texts.push_back({static_cast<char>(a), static_cast<char>(b)});
  }
  std::mt19937 random(21);
  // Bytes that lead or continue UTF-8 sequences, so that long characters are formed.
  const std::string pool = "\xC2\xC3\xDF\xE0\xE2\xED\xEF\xF0\xF4\xF5\x80\x8F\x9B\x9D\xA0\xBF\xC0\xC1\xFF\x1B\x7F A";
  for (int n = 0; n < 20000; ++n) {
    std::string t;
    for (int k = 0; k < 6; ++k) t += pool[random() % pool.size()];
    texts.push_back(t);
  }
  for (const std::string& t : texts) {
    const std::string utf8 = escaped(t, MessageText::utf8);
    for (std::size_t i = 0; i < utf8.size();) {
      const auto c = static_cast<unsigned char>(utf8[i]);
      if (c < 0x80) {
        ASSERT_TRUE(c >= 0x20 && c != 0x7F) << ::testing::PrintToString(t);
        ++i;
        continue;
      }
      const auto u = decode_utf8(std::string_view(utf8).substr(i));
      ASSERT_TRUE(u && u->length > 0) << ::testing::PrintToString(t);
      ASSERT_FALSE(u->code >= 0x80 && u->code <= 0x9F) << ::testing::PrintToString(t);
      i += u->length;
    }
    for (const char c : escaped(t, MessageText::ascii)) {
      ASSERT_TRUE(c >= 0x20 && c < 0x7F) << ::testing::PrintToString(t);
    }
  }
}

// The same set as the screen's (charset_of_locale, whose cases are the glyphs' tests'):
// UTF-8 keeps its characters, any other set shows printable ASCII alone.
TEST(MessagesTest, TheLocalesCharacterSetChoosesTheForm) {
  const struct {
    const char *lc_all, *lc_ctype, *lang;
    MessageText form;
  } cases[] = {
      {nullptr, nullptr, "en_GB.UTF-8", MessageText::utf8},
      {nullptr, nullptr, "de_DE.utf8@euro", MessageText::utf8},
      {nullptr, nullptr, "C", MessageText::utf8},
      {nullptr, nullptr, nullptr, MessageText::utf8},
      {nullptr, nullptr, "en_US.ISO-8859-1", MessageText::ascii},
      {nullptr, "ru_RU.KOI8-R", "en_GB.UTF-8", MessageText::ascii},
      {"C.UTF-8", "ru_RU.KOI8-R", nullptr, MessageText::utf8},
      {"", "fr_FR.ISO-8859-15@euro", nullptr, MessageText::ascii},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(message_text_of(charset_of_locale(c.lc_all, c.lc_ctype, c.lang)), c.form)
        << (c.lang ? c.lang : "") << " " << (c.lc_ctype ? c.lc_ctype : "");
  }
}

TEST(MessagesTest, OneLineInTheProgramsForm) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  write_message("ZEROBYTE_PHONE must look like (123)456-7890, not \"\x1b[2J\"", fds[1]);
  ::close(fds[1]);
  char buffer[256];
  const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
  ::close(fds[0]);
  EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(n)),
            "zerobyte: ZEROBYTE_PHONE must look like (123)456-7890, not \"\\x1B[2J\"\n");
}

}  // namespace
}  // namespace zb
