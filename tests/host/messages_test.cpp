// The one escaper of the program's messages, and the form of every line.
#include "host/messages.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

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
  for (const auto& c : cases) EXPECT_EQ(escaped(c.text), c.shown) << ::testing::PrintToString(c.text);
}

TEST(MessagesTest, DosNamesShowTheirCodePageCharactersInUtf8) {
  EXPECT_EQ(shown_name("CAF\x82.TXT"), "CAF\xC3\xA9.TXT");
  EXPECT_EQ(shown_name("A\x1B" "B"), "A\\x1BB");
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
