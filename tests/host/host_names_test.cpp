// DOS components as host names, and host text in DOS form.
#include "host/files/host_names.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>

#include "console/cp437.h"

namespace zb {
namespace {

TEST(HostNamesTest, HostNamesOfDosComponents) {
  struct Case {
    const char* dos;
    const char* host;
  } cases[] = {
      {"README.   ", "README"}, {"FILE.LST", "FILE.LST"}, {"X.", "X"},
      {"A B .C D", "A B.C D"},  {"  X.  ", "  X"},        {"CAF\x82", "CAF\xC3\xA9"},
      {"\x9B.\xE1", "\xC2\xA2.\xC3\x9F"}, {"   .TXT", ""}, {" ", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(host_component(c.dos), c.host) << c.dos;
}

// A component trimmed and converted one part and one byte at a time: what the word at
// a time writing is held to. Empty for text that holds a separator.
std::string host_stepwise(std::string_view dos) {
  for (const char c : dos) {
    if (c == '\\' || c == '/') return std::string();
  }
  const std::size_t stop = dos.find('.');
  std::string_view name = dos.substr(0, stop);
  std::string_view extension = stop == std::string_view::npos ? std::string_view() : dos.substr(stop + 1);
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  while (!extension.empty() && extension.back() == ' ') extension.remove_suffix(1);
  if (name.empty()) return std::string();
  std::string host = cp437_name_to_utf8(name);
  if (!extension.empty()) host += "." + cp437_name_to_utf8(extension);
  return host;
}

// What host_component writes for `dos` into room of just the size it asks for, with
// bytes after the room that must stay as they are; its result compared to the
// stepwise one.
::testing::AssertionResult writes_as_stepwise(const std::string& dos) {
  const std::size_t room = host_component_room(dos.size());
  std::string written(room + 16, '\x7F');
  // The text alone in memory of its own size, so that a read past it is caught.
  const std::unique_ptr<char[]> text(new char[dos.size() + 1]);
  std::memcpy(text.get(), dos.data(), dos.size());
  const std::size_t length = host_component(std::string_view(text.get(), dos.size()), written.data());
  const bool separated = dos.find_first_of("\\/") != std::string::npos;
  const std::string expected = host_stepwise(dos);
  if (written.substr(room) != std::string(16, '\x7F')) {
    return ::testing::AssertionFailure() << "wrote past its room for " << ::testing::PrintToString(dos);
  }
  if (separated ? length != not_a_component : length == not_a_component || written.substr(0, length) != expected) {
    const std::string gave =
        length == not_a_component ? std::string("no component") : ::testing::PrintToString(written.substr(0, length));
    return ::testing::AssertionFailure() << ::testing::PrintToString(dos) << " gave " << gave << ", not "
                                         << ::testing::PrintToString(expected);
  }
  return ::testing::AssertionSuccess();
}

// The one pass over a name gives what trimming and converting each part gives, for
// names with and without full stops, blanks and bytes above 127.
TEST(HostNamesTest, HostNamesOfRandomComponentsMatchTrimmingAndConverting) {
  const std::string alphabet = "AZ09.. ~\x82\xe1";
  std::mt19937 random(20261224);
  for (int round = 0; round < 20000; ++round) {
    std::string dos;
    const int length = static_cast<int>(random() % 14);
    for (int i = 0; i < length; ++i) dos += alphabet[random() % alphabet.size()];
    ASSERT_EQ(host_component(dos), host_stepwise(dos)) << ::testing::PrintToString(dos);
    ASSERT_TRUE(writes_as_stepwise(dos));
  }
}

// Every byte value at every place of names of every length up to three words, among
// plain bytes, blanks, full stops and bytes above 127: each word's bytes are written
// as they are or left to the table, and either must give the table's form.
TEST(HostNamesTest, EveryByteAtEveryPlaceOfEveryLengthMatchesTheStepwiseForm) {
  const std::string backgrounds[] = {
      std::string(24, 'A'), "ABCDEFGH.TXT" + std::string(12, 'Z'), "AB  CD  .  E  F " + std::string(8, ' '),
      "\x82\xDB.\xE1\x9B\x80\xFF" + std::string(18, '9'), std::string(24, '.'),
  };
  for (const std::string& background : backgrounds) {
    for (std::size_t length = 0; length <= 24; ++length) {
      ASSERT_TRUE(writes_as_stepwise(background.substr(0, length)));
      for (std::size_t place = 0; place < length; ++place) {
        for (int b = 0; b < 256; ++b) {
          std::string dos = background.substr(0, length);
          dos[place] = static_cast<char>(b);
          ASSERT_TRUE(writes_as_stepwise(dos));
        }
      }
    }
  }
}

// A separator anywhere makes the text no one component, whatever else it holds.
TEST(HostNamesTest, TextWithASeparatorIsNoComponent) {
  for (const char* dos : {"SUB\\FILE.TXT", "A/B", "\\", "FILE.TXT/", "   .\\X", "\x82\x82\\", ".\\"}) {
    char room[64];
    EXPECT_EQ(host_component(dos, room), not_a_component) << dos;
    EXPECT_EQ(host_component(dos), "") << dos;
  }
}

TEST(HostNamesTest, HostTextInDosForm) {
  const struct {
    const char* host;
    const char* dos;
  } cases[] = {
      {"home/sysop/files", "HOME\\SYSOP\\FILES"},
      {"caf\xC3\xA9", "CAF\x82"},
      {"\xE2\x82\xAC", "\xE2\x82\xAC"},  // the euro sign has no code page 437 form
      {"\xE2\x98\xBA", "\xE2\x98\xBA"},  // a control glyph never comes from a host name
      {"bad\xFFx", "BAD\xFFX"},
  };
  for (const auto& c : cases) EXPECT_EQ(dos_text(c.host), c.dos) << c.host;
}

}  // namespace
}  // namespace zb
