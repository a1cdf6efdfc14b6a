#include "console/host_fs.h"

#include <gtest/gtest.h>

#include <random>

#include "console/cp437.h"

#include "console/files.h"
#include "console/sys_calls.h"
#include "file_fixture.h"

namespace zb {
namespace {

using testing::failure_of;
using testing::TempDir;

TEST(DriveMapTest, ValuesAndTheirOneLineReasons) {
  struct Case {
    const char* value;
    const char* error;  // "" when good
  } cases[] = {
      {"", ""},
      {"D=/srv/cdrom,A=/mnt/floppy", ""},
      {"c=/srv/bbs", ""},
      {" D=/srv , E=/mnt/e/ ", ""},
      {"D=/a=b", ""},
      {"D", "\"D\" is not a drive letter, \"=\" and an absolute path, as in D=/srv/cdrom"},
      {"D=srv", "\"D=srv\" is not a drive letter, \"=\" and an absolute path, as in D=/srv/cdrom"},
      {"DD=/srv", "\"DD=/srv\" is not a drive letter, \"=\" and an absolute path, as in D=/srv/cdrom"},
      {"1=/srv", "\"1=/srv\" is not a drive letter, \"=\" and an absolute path, as in D=/srv/cdrom"},
      {"D=", "\"D=\" is not a drive letter, \"=\" and an absolute path, as in D=/srv/cdrom"},
      {"D=/x,d=/y", "drive D is given twice"},
      {"D=/x,", "empty entry in \"D=/x,\"; write LETTER=/path entries separated by commas"},
      {",D=/x", "empty entry in \",D=/x\"; write LETTER=/path entries separated by commas"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_EQ(check_drive_map(c.value, error), *c.error == '\0') << c.value;
    EXPECT_EQ(error, c.error) << c.value;
    EXPECT_EQ(error.find('\n'), std::string::npos);
  }
}

TEST(HostFsTest, CurrentDriveHoldsTheWorkingDirectoryAtTheDeepestRoot) {
  TempDir dir;
  dir.mkdir("a");
  dir.mkdir("a/b");
  dir.mkdir("a/b/Work dir");
  struct Case {
    std::string drives;
    std::string cwd;
    char drive;
    std::optional<std::string> directory;
  } cases[] = {
      {"", "/", 'C', ""},
      {"", dir.at("a/b"), 'C', std::nullopt},  // checked below: the DOS form of the path
      {"D=" + dir.at("a"), dir.at("a/b"), 'D', "B"},
      {"D=" + dir.at("a") + ",E=" + dir.at("a/b"), dir.at("a/b/Work dir"), 'E', "WORK DIR"},
      {"E=" + dir.at("a/b") + ",D=" + dir.at("a"), dir.at("a/b"), 'E', ""},
      {"D=" + dir.at("a") + "/", dir.at("a"), 'D', ""},
      // C: moved away from the working directory: its directory cannot be obtained.
      {"C=" + dir.at("a/b"), dir.at("a"), 'C', std::nullopt},
      // No working directory at all.
      {"D=" + dir.at("a"), "", 'C', std::nullopt},
  };
  for (const auto& c : cases) {
    HostFs host(c.drives, c.cwd);
    EXPECT_EQ(host.current_drive(), c.drive) << c.drives << " " << c.cwd;
    if (c.drives.empty() && c.cwd != "/") continue;
    EXPECT_EQ(host.current_directory(c.drive), c.directory) << c.drives << " " << c.cwd;
  }
  HostFs plain("", dir.at("a/b"));
  std::string dos = dir.at("a/b").substr(1);
  for (char& ch : dos) ch = ch == '/' ? '\\' : static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  EXPECT_EQ(plain.current_directory('C'), dos);
  // Other mapped drives stand at their roots; unmapped ones do not exist.
  HostFs two("D=" + dir.at("a"), dir.at("a/b"));
  EXPECT_EQ(two.current_directory('C'), "");
  EXPECT_EQ(two.current_directory('E'), std::nullopt);
}

TEST(HostFsTest, WorkingDirectoryInDosForm) {
  TempDir dir;
  dir.mkdir("caf\xC3\xA9");
  dir.mkdir("\xE2\x82\xAC");  // the euro sign has no code page 437 form: kept as it is
  HostFs cafe("D=" + dir.path(), dir.at("caf\xC3\xA9"));
  EXPECT_EQ(cafe.current_directory('D'), "CAF\x82");
  HostFs euro("D=" + dir.path(), dir.at("\xE2\x82\xAC"));
  EXPECT_EQ(euro.current_directory('D'), "\xE2\x82\xAC");
  EXPECT_TRUE(cafe.beneath_current_directory("D:\\CAF\x82\\X"));
  EXPECT_TRUE(cafe.beneath_current_directory("D:/CAF\x82/X"));
  EXPECT_FALSE(cafe.beneath_current_directory("D:\\CAF\x82X"));
  EXPECT_FALSE(cafe.beneath_current_directory("C:\\CAF\x82\\X"));
  EXPECT_FALSE(cafe.beneath_current_directory("D:\\X"));
}

TEST(HostFsTest, HostNamesOfDosComponents) {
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

// The shortcut for plain ASCII names gives what trimming and converting each part gives,
// for names with and without full stops, blanks and bytes above 127.
TEST(HostFsTest, HostNamesOfRandomComponentsMatchTrimmingAndConverting) {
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
  }
}

// Reading the directory once and then answering from memory keeps every entry at the
// cost of its own create, however full the directory is.
TEST(HostFsTest, EachEntryCostsTheSameCallsInABigDirectory) {
  TempDir dir;
  for (int i = 0; i < 3000; ++i) dir.write("old" + std::to_string(i), "");
  HostFs host("D=" + dir.path(), dir.path());
  Files files(host);
  files.open_output("FIRST", 3);  // reads the directory
  files.close_file(3);
  for (int i = 0; i < 50; ++i) {
    const std::uint64_t before = sys::calls();
    files.open_output("NEW" + std::to_string(i), 3);
    files.close_file(3);
    EXPECT_EQ(sys::calls() - before, 2u) << "a new entry: create and close";
  }
  const std::uint64_t before = sys::calls();
  files.open_output("OLD2999", 3);  // found as old2999, empty: open, status, close
  files.close_file(3);
  EXPECT_EQ(sys::calls() - before, 3u);
  EXPECT_TRUE(dir.exists("old2999"));
  EXPECT_FALSE(dir.exists("OLD2999"));
}

// Names in capitals, the kind this program makes, are not kept one by one, so a big
// directory of them costs no memory; each entry still costs only its own calls.
TEST(HostFsTest, CapitalNamesCostTheirOwnCallsOnly) {
  TempDir dir;
  for (int i = 0; i < 3000; ++i) dir.write("OLD" + std::to_string(i), "data");
  HostFs host("D=" + dir.path(), dir.path());
  Files files(host);
  files.open_output("FIRST", 3);  // reads the directory
  files.close_file(3);
  struct Case {
    std::string name;
    std::uint64_t calls;
    const char* why;
  } cases[] = {
      {"OLD17", 4, "an existing file with data: open, status, cut, close"},
      {"OLD17", 3, "now empty: open, status, close"},
      {"NEW1", 2, "a new entry: create and close"},
      {"NEW1", 4, "the same name again: create refused, open, status, close"},
  };
  for (const auto& c : cases) {
    const std::uint64_t before = sys::calls();
    files.open_output(c.name, 3);
    files.close_file(3);
    EXPECT_EQ(sys::calls() - before, c.calls) << c.why;
  }
  EXPECT_EQ(dir.size("OLD17"), 0);
  EXPECT_EQ(dir.read("OLD18"), "data");
}

}  // namespace
}  // namespace zb
