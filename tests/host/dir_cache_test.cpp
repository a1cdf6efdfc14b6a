// The directory cache: names matched in any case of a to z, capital names only in a
// filter, and the types the directory read reported.
#include "host/files/dir_cache.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace zb::test {
namespace {

TEST(DirCacheTest, NamesInOtherCaseAreFoundByTheirCapitalForm) {
  DirCache cache;
  cache.add("readme", DT_REG);
  cache.add("List.Txt", DT_REG);
  ASSERT_NE(cache.find("README"), nullptr);
  EXPECT_EQ(*cache.find("README"), "readme");
  EXPECT_EQ(*cache.find("list.txt"), "List.Txt");
  EXPECT_EQ(cache.find("OTHER"), nullptr);
}

TEST(DirCacheTest, ACapitalNameWinsAndOtherSpellingsAreTakenInAFixedOrder) {
  DirCache cache;
  cache.add("news.txt", DT_REG);
  cache.add("News.txt", DT_REG);
  cache.add("NEWS.TXT", DT_REG);
  EXPECT_EQ(*cache.find("NEWS.TXT"), "NEWS.TXT");
  DirCache others;
  others.add("news.txt", DT_REG);
  others.add("News.txt", DT_REG);
  EXPECT_EQ(*others.find("NEWS.TXT"), "News.txt");  // the same whatever the scan's order
}

TEST(DirCacheTest, CapitalNamesLeaveOnlyTheirBitsAndTheirTypes) {
  DirCache cache;
  EXPECT_FALSE(cache.may_hold("ANY"));  // no capital name at all: surely not there
  cache.add("FILE.TXT", DT_REG);
  cache.add("SUBDIR", DT_DIR);
  EXPECT_TRUE(cache.may_hold("FILE.TXT"));
  EXPECT_TRUE(cache.may_hold("SUBDIR"));
  EXPECT_EQ(cache.find("FILE.TXT"), nullptr) << "a capital name is tried as it is";
  EXPECT_TRUE(cache.regular_if_held("FILE.TXT"));
  EXPECT_FALSE(cache.regular_if_held("SUBDIR"));
  int wrong = 0;
  for (int i = 0; i < 1000; ++i) wrong += cache.may_hold("NOT" + std::to_string(i)) ? 1 : 0;
  EXPECT_LE(wrong, 1) << "the filter guesses wrong about 1 in 2,400 at 100,000 names";
}

// Whether a name holds a to z is looked at eight bytes at a time: a lower-case letter
// at any place of a name of any length makes it one to find in other case, and the
// bytes just outside a to z, or above 127, never do.
TEST(DirCacheTest, ALowerCaseLetterAnywhereInANameOfAnyLengthIsSeen) {
  for (std::size_t length = 1; length <= 20; ++length) {
    for (const char filler : {'A', '`', '{', '\x80', '\xE1', '\xFB', '\xFF', '0'}) {
      const std::string capital(length, filler);
      DirCache cache;
      cache.add(capital, DT_REG);
      EXPECT_TRUE(cache.may_hold(capital)) << length << " " << int(filler);
      EXPECT_EQ(cache.find(capital), nullptr) << length << " " << int(filler);
      for (std::size_t at = 0; at < length; ++at) {
        for (const char letter : {'a', 'z', 'm'}) {
          std::string name = capital;
          name[at] = letter;
          DirCache other;
          other.add(name, DT_REG);
          std::string key = name;
          key[at] = static_cast<char>(letter - 'a' + 'A');
          ASSERT_NE(other.find(key), nullptr) << length << " " << at << " " << letter << " " << int(filler);
          EXPECT_EQ(*other.find(key), name);
        }
      }
    }
  }
}

TEST(DirCacheTest, TheFilterGuessesRarelyWrongAtAHundredThousandNames) {
  DirCache cache;
  for (int i = 0; i < 100000; ++i) cache.add("F" + std::to_string(i) + ".TXT", DT_REG);
  for (int i = 0; i < 100000; i += 997) EXPECT_TRUE(cache.may_hold("F" + std::to_string(i) + ".TXT"));
  int wrong = 0;
  for (int i = 0; i < 20000; ++i) wrong += cache.may_hold("G" + std::to_string(i) + ".TXT") ? 1 : 0;
  EXPECT_LE(wrong, 30) << "about 1 in 2,400 expected";
}

// A name's end is found in its record's words: names of every length up to the
// longest a directory holds, in capitals and in lower case, read as they are, whatever
// a buffer held before them.
TEST(DirCacheTest, ReadingADirectoryFindsNamesOfEveryLength) {
  TempDir dir;
  for (std::size_t length = 1; length <= 255; ++length) {
    dir.write(std::string(length, 'x'), "");
    dir.write(std::string(length - 1, 'Y') + "1", "");
  }
  const int fd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  DirCache cache;
  EXPECT_EQ(cache.read(system_calls(), fd), 0);
  ::close(fd);
  for (std::size_t length = 1; length <= 255; ++length) {
    const std::string lower(length, 'x');
    const std::string* real = cache.find(std::string(length, 'X'));
    ASSERT_NE(real, nullptr) << length;
    EXPECT_EQ(*real, lower);
    EXPECT_TRUE(cache.may_hold(std::string(length - 1, 'Y') + "1")) << length;
    EXPECT_EQ(cache.find(std::string(length, 'X') + "Z"), nullptr) << length;
  }
}

// A name read from a directory is hashed where its record holds it, its end found on
// the way; a name added is hashed from its bytes and length. The two must agree for
// every length and byte: a cache read and one added to, name by name, hold the same
// bits and answer every question alike, for the names they hold and for others.
TEST(DirCacheTest, NamesReadAndNamesAddedLeaveTheSameBits) {
  TempDir dir;
  std::vector<std::string> names;
  const std::string bytes = "AZ09.-_~`{}!#$%&'()@^ \xC3\x89\xE2\x94\x80";
  for (std::size_t length = 1; length <= 255; ++length) {
    std::string name;
    for (std::size_t i = 0; i < length; ++i) name += bytes[(length * 7 + i * 13) % bytes.size()];
    // A UTF-8 sequence is not cut, and no name is "." or "..".
    while ((static_cast<unsigned char>(name.back()) & 0xC0) == 0x80 ||
           static_cast<unsigned char>(name.back()) >= 0xC0) {
      name.back() = 'Q';
    }
    if (name.find_first_not_of('.') == std::string::npos) name.front() = 'P';
    names.push_back(name);
    // Long and short names side by side: a record's padding holds what was there before.
    names.push_back(std::string(256 - length, 'W'));
  }
  for (const std::string& name : names) dir.write(name, "");
  const int fd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  DirCache read;
  EXPECT_EQ(read.read(system_calls(), fd), 0);
  ::close(fd);
  DirCache added;
  for (const std::string& name : names) added.add(name, DT_REG);
  for (const std::string& name : names) {
    EXPECT_TRUE(read.may_hold(name)) << name.size();
    EXPECT_TRUE(added.may_hold(name)) << name.size();
    EXPECT_EQ(read.find(name), nullptr) << "no a to z in " << name;
  }
  for (int i = 0; i < 20000; ++i) {
    const std::string other = "N" + std::to_string(i) + std::string(static_cast<std::size_t>(i % 40), 'V');
    EXPECT_EQ(read.may_hold(other), added.may_hold(other)) << other;
  }
}

TEST(DirCacheTest, ReadingADirectoryFindsACapitalNameBesideOthers) {
  TempDir dir;
  dir.write("MIXED.TXT", "");
  dir.write("mixed.txt", "");
  dir.write("lower.txt", "");
  dir.mkdir("SUB");
  const int fd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  DirCache cache;
  EXPECT_EQ(cache.read(system_calls(), fd), 0);
  ::close(fd);
  // Whichever the directory gave first: a capital name read before the others is
  // settled by a look into the directory.
  EXPECT_EQ(*cache.find("MIXED.TXT"), "MIXED.TXT");
  EXPECT_EQ(*cache.find("LOWER.TXT"), "lower.txt");
  EXPECT_TRUE(cache.may_hold("SUB"));
  EXPECT_FALSE(cache.regular_if_held("SUB"));
}

}  // namespace
}  // namespace zb::test
