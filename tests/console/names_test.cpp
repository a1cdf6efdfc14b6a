#include "console/names.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

#include "console/failure.h"
#include "support/failure_of.h"
#include "support/name_oracle.h"

namespace zb::test {
namespace {

// C: is current with \WC30 (or the directory set); D: sits at its root; other drives
// do not exist.
class FixedDrives final : public DriveState {
 public:
  char current_drive() const override { return 'C'; }
  std::optional<std::string_view> current_directory(char drive) const override {
    if (drive == 'C') return std::string_view(c_dir_);
    if (drive == 'A' || drive == 'D') return std::string_view();
    return std::nullopt;
  }
  const std::string& c_dir() const { return c_dir_; }
  void set_c_dir(std::string dir) {
    c_dir_ = std::move(dir);
    changed();
  }

 private:
  std::string c_dir_ = "WC30";
};

TEST(NormaliseNameTest, ExamplesAndRules) {
  // "C:" and 14 components "\DDDDDDDD" make 128 characters.
  std::string long_dir;
  for (int i = 0; i < 14; ++i) long_dir += "\\DDDDDDDD";
  struct Case {
    std::string name;
    std::string expected;
  } cases[] = {
      {"file.lst", "C:\\WC30\\FILE.LST"},
      {"..\\X.Y", "C:\\X.Y"},
      {"A:\\DIR\\FILE.TEXT", "A:\\DIR\\FILE.TEX"},
      {"LISTINGFILE", "C:\\WC30\\LISTINGF.ILE"},
      {"LISTINGFILES", "C:\\WC30\\LISTINGF.ILE"},
      {"FILE.LST  ", "C:\\WC30\\FILE.LST"},
      {"README.   ", "C:\\WC30\\README.   "},
      {".", "C:\\WC30\\"},
      {"FILE.TEXT", "C:\\WC30\\FILE.TEX"},
      // Drive letters in either case; a drive at its root gets no double backslash.
      {"d:x", "D:\\X"},
      {"D:", "D:\\"},
      {"C:", "C:\\WC30\\"},
      // From the root: no current directory; separators stay as typed.
      {"\\A\\B", "C:\\A\\B"},
      {"/a/b.c", "C:/A/B.C"},
      {"sub/x", "C:\\WC30\\SUB/X"},
      // "." components vanish, ".." takes the component before it.
      {".\\X", "C:\\WC30\\X"},
      {"A\\.\\B", "C:\\WC30\\A\\B"},
      {"A\\..\\B", "C:\\WC30\\B"},
      {"A\\..", "C:\\WC30\\"},
      {"..", "C:\\"},
      {"A\\\\B", "C:\\WC30\\A\\\\B"},
      {"A\\\\..\\B", "C:\\WC30\\A\\B"},
      // Blanks are ordinary; bytes above 127 stay; only a to z change case.
      {" a b", "C:\\WC30\\ A B"},
      {"caf\x82", "C:\\WC30\\CAF\x82"},
      {"x.\x84\xe1z", "C:\\WC30\\X.\x84\xe1Z"},
      {"ABCDEFGH.", "C:\\WC30\\ABCDEFGH."},
      {"ABCDEFGHI", "C:\\WC30\\ABCDEFGH.I"},
      {"12345678\\X", "C:\\WC30\\12345678\\X"},
      {"X.ABCDE\\Y", "C:\\WC30\\X.ABC\\Y"},
      {"$#!&'(){}~`@^-_%", "C:\\WC30\\$#!&'(){.}~`"},
      // Up to 129 characters in all.
      {long_dir + "\\", "C:" + long_dir + "\\"},
  };
  FixedDrives drives;
  for (const auto& c : cases) {
    std::string got;
    EXPECT_EQ(failure_of([&] { got = normalised(c.name, drives); }), failure::none) << c.name;
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

TEST(NormaliseNameTest, BrokenRulesFailWithTheirNumbers) {
  // "C:" and 14 components "\DDDDDDDD" make 128 characters.
  std::string long_dir;
  for (int i = 0; i < 14; ++i) long_dir += "\\DDDDDDDD";
  struct Case {
    std::string name;
    Failure failure;
  } cases[] = {
      {"LONGFILENAME.TXT", failure::bad_file_name}, {"*.LST", failure::bad_file_name},      {"A+B.TXT", failure::bad_file_name},
      {"C:\\..", failure::bad_file_name},           {"..\\..", failure::bad_file_name},     {"\\..", failure::bad_file_name},
      {"A.B.C", failure::bad_file_name},            {"...", failure::bad_file_name},        {".X", failure::bad_file_name},
      {"..X", failure::bad_file_name},              {". ", failure::bad_file_name},         {"X?", failure::bad_file_name},
      {"A*\\B", failure::bad_file_name},            {"A\x01", failure::bad_file_name},      {"A\tB", failure::bad_file_name},
      {"X\"", failure::bad_file_name},              {"X,", failure::bad_file_name},         {"AB:", failure::bad_file_name},
      {"X;", failure::bad_file_name},               {"X<", failure::bad_file_name},         {"X=", failure::bad_file_name},
      {"X>", failure::bad_file_name},               {"X[", failure::bad_file_name},         {"X]", failure::bad_file_name},
      {"X|", failure::bad_file_name},               {"E:X", failure::device_unavailable},        {"1:X", failure::device_unavailable},
      {long_dir + "\\X", failure::bad_file_name},
  };
  FixedDrives drives;
  for (const auto& c : cases) {
    EXPECT_EQ(failure_of([&] { normalised(c.name, drives); }), c.failure) << c.name;
  }
}

TEST(NormaliseNameTest, LengthLimitCountsWhatTheNameAddsBeneathTheCurrentDirectory) {
  FixedDrives drives;
  // A working directory deeper than any name may be: 20 components, 179 characters.
  std::string deep = "WWWWWWWW";
  for (int i = 0; i < 19; ++i) deep += "\\WWWWWWWW";
  drives.set_c_dir(deep);
  // Beneath it a name may add 126 characters after "C:\", as at the root.
  std::string sub;
  for (int i = 0; i < 14; ++i) sub += "DDDDDDDD\\";  // 126 characters
  EXPECT_EQ(normalised(sub, drives), "C:\\" + deep + "\\" + sub);
  EXPECT_EQ(failure_of([&] { normalised(sub + "X", drives); }), failure::bad_file_name);
  EXPECT_EQ(normalised("A.TXT", drives), "C:\\" + deep + "\\A.TXT");
  // Met on the way: a ".." that shortens the name again does not rescue it.
  EXPECT_EQ(failure_of([&] { normalised(sub + "X\\..", drives); }), failure::bad_file_name);
  // Above the current directory the drive's own path counts in full.
  EXPECT_EQ(failure_of([&] { normalised("..\\X", drives); }), failure::bad_file_name);
  drives.set_c_dir("WC30");
  EXPECT_EQ(normalised("..\\X", drives), "C:\\X");
  // From the root, and on a drive standing at its root, the whole name counts.
  EXPECT_EQ(normalised("\\" + sub, drives).size(), 129u);
  EXPECT_EQ(failure_of([&] { normalised("\\" + sub + "X", drives); }), failure::bad_file_name);
  EXPECT_EQ(failure_of([&] { normalised("D:" + sub + "X", drives); }), failure::bad_file_name);
  // Dropped extension characters are never built, so they never count.
  EXPECT_EQ(normalised("X.ABCDEFGH", drives), "C:\\WC30\\X.ABC");
  // A path from a foreign drive needs no current directory of this one.
  EXPECT_EQ(normalised("E:\\X", drives), "E:\\X");
}

// Where the part beneath the current directory begins is found after "." and ".." are
// resolved: a name that climbs out and comes back, or starts at the root, may lie
// beneath it; separators stay as typed.
TEST(NormaliseNameTest, ThePartBeneathTheCurrentDirectory) {
  FixedDrives drives;
  drives.set_c_dir("HOME\\WORK");
  struct Case {
    std::string name;
    std::optional<std::string> beneath;
  } cases[] = {
      {"x.txt", "X.TXT"},
      {"sub/x", "SUB/X"},
      {".", ""},
      {"C:x", "X"},
      {"A\\..\\B", "B"},
      {"..\\WORK\\X.TXT", "X.TXT"},
      {"..\\..\\HOME\\WORK\\SUB\\X", "SUB\\X"},
      {"\\HOME\\WORK\\X", "X"},
      {"C:/home/work/x", "X"},
      {"..\\WORKS\\X", std::nullopt},
      {"..\\X", std::nullopt},
      {"..", std::nullopt},
      {"\\HOME\\WORK", std::nullopt},
      {"\\X", std::nullopt},
      {"D:X", std::nullopt},
      {"D:\\HOME\\WORK\\X", std::nullopt},
  };
  for (const auto& c : cases) {
    std::optional<std::string> got;
    ASSERT_EQ(failure_of([&] { got = normalised_beneath(c.name, drives); }), failure::none) << c.name;
    EXPECT_EQ(got, c.beneath) << c.name;
  }
}

// Whatever the name, the result is a failure of the table or a name of the 8.3 form:
// no a to z, no "." or ".." left, every component within 8 and 3 characters.
TEST(NormaliseNameTest, AnyNameGivesA83NameOrABadFileName) {
  const std::string alphabet = "aZ09.\\/ :*?+\x82\x01~";
  std::mt19937 random(20261222);
  FixedDrives drives;
  for (int round = 0; round < 20000; ++round) {
    std::string name;
    const int length = static_cast<int>(random() % 24);
    for (int i = 0; i < length; ++i) name += alphabet[random() % alphabet.size()];
    std::string got;
    const Failure failure = failure_of([&] { got = normalised(name, drives); });
    if (failure != failure::none) {
      EXPECT_TRUE(failure == failure::bad_file_name || failure == failure::device_unavailable)
          << ::testing::PrintToString(name);
      continue;
    }
    ASSERT_GE(got.size(), 3u);
    EXPECT_LE(got.size(), 129u);
    EXPECT_EQ(got[1], ':');
    std::size_t start = 3;
    for (std::size_t i = 3; i <= got.size(); ++i) {
      if (i < got.size() && got[i] != '\\' && got[i] != '/') continue;
      const std::string part = got.substr(start, i - start);
      const std::size_t stop = part.find('.');
      EXPECT_NE(part, ".") << ::testing::PrintToString(name);
      EXPECT_NE(part, "..") << ::testing::PrintToString(name);
      EXPECT_LE(part.substr(0, stop).size(), 8u) << ::testing::PrintToString(name);
      if (stop != std::string::npos) {
        EXPECT_LE(part.size() - stop - 1, 3u) << ::testing::PrintToString(name);
      }
      start = i + 1;
    }
    EXPECT_EQ(got.find_first_of("abcdefghijklmnopqrstuvwxyz*?+:\x01", 2), std::string::npos)
        << ::testing::PrintToString(name) << " gives " << got;
  }
}

// The program's building, in one pass with its buffer kept from name to name, gives
// what the step-by-step oracle gives: the same text or the same failure, for names
// around the 8.3 limits, in directories around the length limit, with and without a
// drive.
TEST(NormaliseNameTest, AgreesWithTheStepwiseOracle) {
  const std::string alphabet = "aAzZ09.. -_~\x82\xff\x01*?:+\\/";
  const std::string prefixes[] = {"", "", "", "c:", "D:", "E:", "\\", "A:\\"};
  std::mt19937 random(20261223);
  FixedDrives drives;
  DosName reused;  // one buffer for every name, as the entries use it
  normalise_name("FIRST\\NAME.TXT", drives, reused);
  for (int round = 0; round < 40000; ++round) {
    // Most names are built in the directory of the name before, after the prefix it
    // left in the room.
    if (random() % 8 == 0) {
      std::string dir(random() % 2 ? 4 : 110 + random() % 20, 'W');
      if (random() % 4 == 0) dir += '\\';
      drives.set_c_dir(dir);
    }
    std::string name = prefixes[random() % std::size(prefixes)];
    const int length = static_cast<int>(random() % 14);
    // Mostly letters, so that many names are plain; sometimes any of the alphabet.
    for (int i = 0; i < length; ++i) {
      name += random() % 3 ? static_cast<char>('A' + random() % 26) : alphabet[random() % alphabet.size()];
    }
    std::string oracle;
    const Failure oracle_failure = failure_of([&] { oracle = normalised_stepwise(name, drives); });
    ASSERT_EQ(failure_of([&] { normalise_name(name, drives, reused); }), oracle_failure)
        << ::testing::PrintToString(name) << " in " << drives.c_dir();
    if (oracle_failure == failure::none) {
      ASSERT_EQ(reused.full(), oracle) << ::testing::PrintToString(name) << " in " << drives.c_dir();
      const auto beneath = reused.beneath();
      ASSERT_EQ(beneath ? std::optional<std::string>(*beneath) : std::nullopt, beneath_stepwise(oracle, drives))
          << ::testing::PrintToString(name) << " in " << drives.c_dir();
    }
  }
}

// The drive and current directory that one name put in front stay in the room for the
// next name of that drive, as long as the drives are as they were: a name that climbs
// out over them (and then fails, or not), starts at the root, names another drive or
// fails, a change of the current directory (to one as long, or another length) and
// another drives object each leave the next name as the oracle builds it.
TEST(NormaliseNameTest, ThePrefixKeptFromNameToNameFollowsTheDrives) {
  FixedDrives drives;
  FixedDrives other;
  other.set_c_dir("OTHER\\DIR");
  const FixedDrives* in = &drives;
  DosName reused;
  struct Step {
    std::string name;
    std::optional<std::string> set_dir = std::nullopt;  // set before the name
    bool in_other = false;
  } steps[] = {
      {"A.TXT"},         {"..\\B"},       {"C.TXT"},          {"X\\..\\..\\Y"}, {"Z"},
      {"\\ROOT\\D"},   {"E"},           {"D:F"},            {"G"},              {"C:G2"},
      {"A+B"},           {"H"},           {"..\\A+B"},        {"H2"},             {"E:X"},
      {"I"},             {"."},
      {"J", "WC31"},     {"K"},           {"L", "LONGER\\DIR"}, {"..\\M"},          {"N"},
      {"O", "", false},  {"P"},           {"Q", std::nullopt, true}, {"R", std::nullopt, true},
      {"S"},             {"..\\..\\LONGER\\DIR\\T"}, {"U", "WC30\\"}, {"V"},
  };
  for (const Step& step : steps) {
    if (step.set_dir) drives.set_c_dir(*step.set_dir);
    in = step.in_other ? &other : &drives;
    std::string oracle;
    const Failure oracle_failure = failure_of([&] { oracle = normalised_stepwise(step.name, *in); });
    ASSERT_EQ(failure_of([&] { normalise_name(step.name, *in, reused); }), oracle_failure) << step.name;
    if (oracle_failure != failure::none) continue;
    EXPECT_EQ(reused.full(), oracle) << step.name;
    const auto beneath = reused.beneath();
    EXPECT_EQ(beneath ? std::optional<std::string>(*beneath) : std::nullopt, beneath_stepwise(oracle, *in))
        << step.name;
  }
  // A copy is drives of its own, which change apart from the original.
  FixedDrives copy = drives;
  normalise_name("W", copy, reused);
  EXPECT_EQ(reused.full(), "C:\\WC30\\W");
  copy.set_c_dir("COPY");
  normalise_name("W", drives, reused);
  EXPECT_EQ(reused.full(), "C:\\WC30\\W");
  normalise_name("W", copy, reused);
  EXPECT_EQ(reused.full(), "C:\\COPY\\W");
}

TEST(DeviceNameTest, TableNamesInAnyCaseWithTheTextAfterTheColon) {
  struct Case {
    const char* name;
    std::optional<Device> device;
    const char* text;
  } cases[] = {
      {"KYBD:", Device::kybd, ""},       {"scrn:.   ", Device::scrn, ".   "},
      {"Cons:X", Device::cons, "X"},     {"LPT1:BIN", Device::lpt1, "BIN"},
      {"lpt2:", Device::lpt2, ""},       {"LPT3:", Device::lpt3, ""},
      {"COM1:9600,N", Device::com1, "9600,N"}, {"com2:", Device::com2, ""},
      {"PIPE:x", Device::pipe, "x"},     {"KYBD", std::nullopt, ""},
      {"LPT1", std::nullopt, ""},        {"LPT4:", std::nullopt, ""},
      {"NUL:", std::nullopt, ""},        {"C:KYBD:", std::nullopt, ""},
      {" KYBD:", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    const auto got = device_name(c.name);
    ASSERT_EQ(got.has_value(), c.device.has_value()) << c.name;
    if (got) {
      EXPECT_EQ(got->device, *c.device) << c.name;
      EXPECT_EQ(got->text, c.text) << c.name;
    }
  }
}

}  // namespace
}  // namespace zb::test
