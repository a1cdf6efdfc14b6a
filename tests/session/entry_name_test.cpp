// The 8.3 name of a DIR line, from its fixed columns.
#include "session/entry_name.h"

#include <gtest/gtest.h>

#include <string>

namespace zb::test {
namespace {

TEST(EntryNameTest, NameColumnsTrimmedAFullStopAndTheExtensionColumnsAsTheyStand) {
  const struct {
    std::string line;
    std::string name;
  } cases[] = {
      {"BULLETIN TXT     9034 03-12-94   9:47a", "BULLETIN.TXT"},
      {"NEWS     TXT     4215 03-14-94  10:02p", "NEWS.TXT"},
      {"README           1187 01-09-94  12:30a", "README.   "},
      {"README", "README."},
      {"A        B", "A.B"},
      {" LEAD    X  ", " LEAD.X  "},
      {"", "."},
      {"SCRN:", "SCRN:."},
      {"LONGNAMEXEXT", "LONGNAME.EXT"},
      // Only blanks are trimmed, wherever the line ends; a blank inside the name stays.
      {"A B      X", "A B.X"},
      {"        ", "."},
      {"ABCDEFGH ", "ABCDEFGH."},
      {"AB       XY", "AB.XY"},
      {std::string("A\0       E", 10), std::string("A\0.E", 4)},
      {"AB\xA0      \xA0\xFF ", "AB\xA0.\xA0\xFF "},
  };
  EntryName name;
  for (const auto& c : cases) {
    make_entry_name(c.line, name);
    EXPECT_EQ(name.view(), c.name) << c.line;
  }
}

}  // namespace
}  // namespace zb::test
