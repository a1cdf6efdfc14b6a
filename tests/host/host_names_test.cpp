// DOS components as host names, and host text in DOS form.
#include "host/files/host_names.h"

#include <gtest/gtest.h>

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

// The one pass over a name gives what trimming and converting each part gives, for
// names with and without full stops, blanks and bytes above 127.
TEST(HostNamesTest, HostNamesOfRandomComponentsMatchTrimmingAndConverting) {
  auto reference = [](std::string_view dos) {
    const std::size_t stop = dos.find('.');
    std::string_view name = dos.substr(0, stop);
    std::string_view extension = stop == std::string_view::npos ? std::string_view() : dos.substr(stop + 1);
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    while (!extension.empty() && extension.back() == ' ') extension.remove_suffix(1);
    if (name.empty()) return std::string();
    std::string host = cp437_name_to_utf8(name);
    if (!extension.empty()) host += "." + cp437_name_to_utf8(extension);
    return host;
  };
  const std::string alphabet = "AZ09.. ~\x82\xe1";
  std::mt19937 random(20261224);
  for (int round = 0; round < 20000; ++round) {
    std::string dos;
    const int length = static_cast<int>(random() % 14);
    for (int i = 0; i < length; ++i) dos += alphabet[random() % alphabet.size()];
    ASSERT_EQ(host_component(dos), reference(dos)) << ::testing::PrintToString(dos);
    // Written into room of just the size it asks for.
    std::string room(host_component_room(dos.size()), '\x7F');
    const std::size_t written = host_component(dos, room.data());
    ASSERT_EQ(std::string(room.data(), written), reference(dos)) << ::testing::PrintToString(dos);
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
