// Listings as DOS-world programs really write them (tests/fixtures/dos_listings, made by
// its make-fixtures script): a DOS emulator's DIR and mtools' mdir in its date forms, with
// the line ends they were made with and the other kind, cut as the manual says or left
// whole, through the real program: the files made and, with the listing's dates, each
// file's time in two zones.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/fault_kit.h"
#include "support/listings.h"
#include "support/pty_harness.h"
#include "support/temp_dir.h"

namespace zb::test {
namespace {

std::string fixture(const std::string& name) {
  return listing_file(std::string(ZEROBYTE_FIXTURES) + "/dos_listings/" + name);
}

// Each file the edited listings name, and the time its DIR line gives it read in UTC and
// in Europe/Berlin (the listings were made in UTC). DST.TXT's 2:30 on 29 October 2023
// comes twice in Berlin: its first time, summer time.
struct Made {
  const char* name;
  std::time_t utc;
  std::time_t berlin;
};
constexpr Made made[] = {
    {"#1!.TXT", 315532800, 315529200},             // 1980-01-01 00:00
    {"$DOLLAR.$$$", 1709232300, 1709228700},       // 2024-02-29 18:45
    {"BIGFILE.ZIP", 1627822800, 1627815600},       // 2021-08-01 13:00
    {"COMMAND.COM", 671173200, 671166000},         // 1991-04-09 05:00
    {"DOCS", 1465193160, 1465185960},              // 2016-06-06 06:06
    {"DST.TXT", 1698546600, 1698539400},           // 2023-10-29 02:30
    {"LONGFI~1.TEX", 1046718420, 1046714820},      // 2003-03-03 19:07
    {"LOWER.TXT", 391763220, 391756020},           // 1982-06-01 07:07
    {"MIXEDC~1.DOC", 1286705400, 1286698200},      // 2010-10-10 10:10
    {"NIGHT.TXT", 946643400, 946639800},           // 1999-12-31 12:30
    {"NOON.TXT", 758118600, 758115000},            // 1994-01-09 12:30
    {"README", 758075400, 758071800},              // 1994-01-09 00:30
    {"\xC3\x84RGER.TXT", 981173100, 981169500},  // 2001-02-03 04:05
};

struct Outcome {
  int status;
  std::string said;
};

Outcome run_listing(const TempDir& dir, const std::string& listing, const std::string& zone,
                    const std::string& dates) {
  dir.write("LIST.LST", listing);
  PtyOptions o = listing_run(dir.path(), "LIST.LST");
  o.env["TZ"] = zone;
  o.env["ZEROBYTE_DATES"] = dates;
  const int status = run_without_terminal(o, dir.at("said.txt"));
  return {status, dir.read("said.txt")};
}

std::time_t mtime_of(const TempDir& dir, const std::string& name) {
  struct stat st {};
  return ::stat(dir.at(name).c_str(), &st) == 0 ? st.st_mtime : -1;
}

std::vector<std::string> made_names() {
  std::vector<std::string> names;
  for (const Made& m : made) names.push_back(m.name);
  names.push_back("LIST.LST");
  names.push_back("said.txt");
  std::sort(names.begin(), names.end());
  return names;
}

const char* const edited[] = {"emulator-dir-edited.txt", "mdir-edited.txt", "mdir-mm-dd-yy-edited.txt",
                              "mdir-dd.mm.yyyy-edited.txt"};

// Every edited listing, with either line end, in either zone: exactly its files, each with
// its line's time, read in the order its own dates show (day first, year first, month
// first with a 12-hour clock, day first with full stops), and nothing to say.
TEST(DosListingsE2eTest, EveryEditedListingGivesItsFilesAndTheirTimes) {
  for (const char* name : edited) {
    for (const bool as_made : {true, false}) {
      for (const std::string zone : {"UTC", "Europe/Berlin"}) {
        if (zone != "UTC" && !std::ifstream("/usr/share/zoneinfo/" + zone)) GTEST_SKIP() << "no time zone data";
        const std::string text = fixture(name);
        ASSERT_FALSE(text.empty()) << name;
        TempDir dir;
        const std::string how = std::string(name) + (as_made ? "" : ", other line ends") + ", " + zone;
        const Outcome run = run_listing(dir, as_made ? text : other_line_ends(text), zone, "listing");
        EXPECT_EQ(run.status, 0) << how << ": " << run.said;
        EXPECT_EQ(run.said, "") << how;
        EXPECT_EQ(dir.names(), made_names()) << how;
        for (const Made& m : made) {
          EXPECT_EQ(dir.size(m.name), 0) << how << ": " << m.name;
          EXPECT_EQ(mtime_of(dir, m.name), zone == "UTC" ? m.utc : m.berlin) << how << ": " << m.name;
        }
      }
    }
  }
}

// The emulator pads a name's bytes, not its characters: the name is still the whole name.
TEST(DosListingsE2eTest, ABytePaddedUtf8NameKeepsItsExtension) {
  TempDir dir;
  const Outcome run = run_listing(dir, fixture("emulator-dir-edited.txt"), "UTC", "now");
  EXPECT_EQ(run.status, 0) << run.said;
  EXPECT_TRUE(dir.exists("\xC3\x84RGER.TXT"));
  EXPECT_FALSE(dir.exists("\xC3\x84RGER.XT"));
}

// The emulator's listing from a pipe, its README line first: the order is settled as the
// lines come, month first until a date shows it (29-02-2024, some lines on); README's
// 09-01-1994, read month first before then, is counted, with the setting that reads it
// right. 06-06-2016 and 01-01-1980 read the same either way.
TEST(DosListingsE2eTest, APipeDecidesAsItGoesAndSaysWhatItReadFirst) {
  std::string text = fixture("emulator-dir-edited.txt");
  const std::size_t readme = text.find("README");
  ASSERT_NE(readme, std::string::npos);
  const std::size_t end = text.find("\r\n", readme) + 2;
  text = text.substr(readme, end - readme) + text.substr(0, readme) + text.substr(end);
  TempDir dir;
  const std::string work = dir.mkdir("work");
  ASSERT_EQ(::mkfifo(dir.at("work/fifo").c_str(), 0600), 0);
  const int writer = ::open(dir.at("work/fifo").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  const std::string lines = text + "\x1A";
  ASSERT_EQ(::write(writer, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
  PtyOptions o = listing_run(work, "fifo");
  o.env["TZ"] = "UTC";
  o.env["ZEROBYTE_DATES"] = "listing";
  const int status = run_without_terminal(o, dir.at("said.txt"));
  ::close(writer);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(dir.read("said.txt"), "zerobyte: 1 entry got its date read month first before the listing's later "
                                  "lines showed its dates are day first: ZEROBYTE_DATES=listing:dmy reads them all "
                                  "so from the start\n");
  EXPECT_EQ(mtime_of(dir, "work/README"), 778379400);  // 1 September
  EXPECT_EQ(mtime_of(dir, "work/BIGFILE.ZIP"), 1627822800);
  // The same lines in a file: its dates are read ahead, and README is 9 January.
  TempDir file;
  const Outcome run = run_listing(file, text, "UTC", "listing");
  EXPECT_EQ(run.said, "");
  EXPECT_EQ(mtime_of(file, "README"), 758075400);
}

// The order given wins: the emulator's day-first dates read month first keep the moment
// where they cannot be read so, and the end line says why and what reads them.
TEST(DosListingsE2eTest, AnOrderGivenWinsAndTheEndLineSaysWhy) {
  TempDir dir;
  const Outcome run = run_listing(dir, fixture("emulator-dir-edited.txt"), "UTC", "listing:mdy");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.said, "zerobyte: 3 entries kept the time they were made: their dates cannot be read month first, "
                      "as ZEROBYTE_DATES=listing:mdy asks; ZEROBYTE_DATES=listing reads a listing in the order its "
                      "dates allow\n");
  EXPECT_EQ(mtime_of(dir, "BIGFILE.ZIP"), 1610110800);  // 01-08-2021 read as 8 January
}

// Listings left whole, and layouts that are no DIR listing: the header or the first
// line that is no entry stops the run with the red alert and a line that names it, and
// the form that reads the listing as it is.
TEST(DosListingsE2eTest, UneditedListingsStopWithAClearLine) {
  const struct {
    const char* name;
    const char* said;
  } cases[] = {
      {"emulator-dir.txt", "zerobyte: line 2: \"..   \": Bad file name (the listing looks like --form dir)\n"},
      {"mdir.txt", "zerobyte: line 4: \".\": Path/File access error (is a directory; the listing looks like --form dir)\n"},
      {"mdir-mm-dd-yy.txt", "zerobyte: line 4: \".\": Path/File access error (is a directory; the listing looks like --form dir)\n"},
      {"mdir-dd.mm.yyyy.txt", "zerobyte: line 4: \".\": Path/File access error (is a directory; the listing looks like --form dir)\n"},
      {"emulator-dir-w.txt", "zerobyte: line 2: \"[.].   \": Bad file name (the listing looks like --form dir)\n"},
      {"emulator-dir-b.txt", "zerobyte: line 2: \"#1!.TXT.\": Bad file name (the listing looks like --form bare)\n"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const Outcome run = run_listing(dir, fixture(c.name), "UTC", "now");
    EXPECT_EQ(run.status, 1) << c.name;
    EXPECT_EQ(run.said, c.said) << c.name;
  }
}

}  // namespace
}  // namespace zb::test
