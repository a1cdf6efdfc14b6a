#include "console/names.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

#include "console/failure.h"

namespace zb {
namespace {

// C: is current with \WC30; D: sits at its root; other drives do not exist.
class FixedDrives final : public DriveState {
 public:
  char current_drive() const override { return 'C'; }
  std::optional<std::string> current_directory(char drive) const override {
    if (drive == 'C') return std::string(c_dir);
    if (drive == 'A' || drive == 'D') return std::string();
    return std::nullopt;
  }
  std::string c_dir = "WC30";
};

int failure_of(const std::function<void()>& step) {
  try {
    step();
  } catch (const Failure& f) {
    return f.number;
  }
  return 0;
}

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
    EXPECT_EQ(failure_of([&] { got = normalise_name(c.name, drives); }), 0) << c.name;
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

TEST(NormaliseNameTest, BrokenRulesFailWithTheirNumbers) {
  // "C:" and 14 components "\DDDDDDDD" make 128 characters.
  std::string long_dir;
  for (int i = 0; i < 14; ++i) long_dir += "\\DDDDDDDD";
  struct Case {
    std::string name;
    int failure;
  } cases[] = {
      {"LONGFILENAME.TXT", 64}, {"*.LST", 64},      {"A+B.TXT", 64},
      {"C:\\..", 64},           {"..\\..", 64},     {"\\..", 64},
      {"A.B.C", 64},            {"...", 64},        {".X", 64},
      {"..X", 64},              {". ", 64},         {"X?", 64},
      {"A*\\B", 64},            {"A\x01", 64},      {"A\tB", 64},
      {"X\"", 64},              {"X,", 64},         {"AB:", 64},
      {"X;", 64},               {"X<", 64},         {"X=", 64},
      {"X>", 64},               {"X[", 64},         {"X]", 64},
      {"X|", 64},               {"E:X", 68},        {"1:X", 68},
      {long_dir + "\\X", 64},
  };
  FixedDrives drives;
  for (const auto& c : cases) {
    EXPECT_EQ(failure_of([&] { normalise_name(c.name, drives); }), c.failure) << c.name;
  }
}

TEST(NormaliseNameTest, LengthLimitCountsCharactersAsTheyAreBuilt) {
  FixedDrives drives;
  drives.c_dir = std::string(124, 'W');  // "C:\" + 124 + "\" = 128 characters
  EXPECT_EQ(normalise_name("A", drives).size(), 129u);
  EXPECT_EQ(failure_of([&] { normalise_name("AB", drives); }), 64);
  // A ".." that shortens the name again does not rescue it: the limit is met on the way.
  EXPECT_EQ(failure_of([&] { normalise_name("AB\\..", drives); }), 64);
  // Dropped extension characters are never built, so they never count.
  EXPECT_EQ(normalise_name("", drives).size(), 128u);
  // A path from a foreign drive needs no current directory of this one.
  EXPECT_EQ(normalise_name("E:\\X", drives), "E:\\X");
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
    const int failure = failure_of([&] { got = normalise_name(name, drives); });
    if (failure != 0) {
      EXPECT_TRUE(failure == 64 || failure == 68) << ::testing::PrintToString(name);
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

// The shortcut for plain names gives what building character by character gives, the
// same text or the same failure, into a new string or one used before: names around the 8.3 limits, in directories around the
// length limit, with and without a drive.
TEST(NormaliseNameTest, ShortcutAgreesWithStepwiseBuilding) {
  const std::string alphabet = "aAzZ09.. -_~\x82\xff\x01*?:+\\/";
  const std::string prefixes[] = {"", "", "", "c:", "D:", "E:", "\\", "A:\\"};
  std::mt19937 random(20261223);
  FixedDrives drives;
  std::string reused(200, '#');  // one buffer for every name, as the entries use it
  for (int round = 0; round < 40000; ++round) {
    drives.c_dir = std::string(random() % 2 ? 4 : 110 + random() % 20, 'W');
    if (random() % 4 == 0) drives.c_dir += '\\';
    std::string name = prefixes[random() % std::size(prefixes)];
    const int length = static_cast<int>(random() % 14);
    // Mostly letters, so that many names are plain; sometimes any of the alphabet.
    for (int i = 0; i < length; ++i) {
      name += random() % 3 ? static_cast<char>('A' + random() % 26) : alphabet[random() % alphabet.size()];
    }
    std::string fast;
    std::string stepwise;
    const int fast_failure = failure_of([&] { fast = normalise_name(name, drives); });
    const int stepwise_failure = failure_of([&] { stepwise = normalise_name_stepwise(name, drives); });
    ASSERT_EQ(fast_failure, stepwise_failure) << ::testing::PrintToString(name) << " in " << drives.c_dir;
    ASSERT_EQ(fast, stepwise) << ::testing::PrintToString(name) << " in " << drives.c_dir;
    ASSERT_EQ(failure_of([&] { normalise_name_into(name, drives, reused); }), fast_failure);
    if (fast_failure == 0) {
      ASSERT_EQ(reused, fast) << ::testing::PrintToString(name);
    }
  }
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
}  // namespace zb
