// Placeholders that keep the listing's dates, through the real program: every form of a
// DIR line, read in the order the setting names, checked with stat.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <fstream>
#include <map>
#include <string>

#include "support/fault_kit.h"
#include "support/pty_harness.h"
#include "support/temp_dir.h"

namespace zb::test {
namespace {

// Seconds since the epoch of a moment in UTC, the zone the runs below are given.
std::time_t utc(int year, int month, int day, int hour, int minute, int second = 0) {
  std::tm tm{};
  // tm counts years from 1900 and months from 0, so March 1994 is stored as 94 and 2.
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // timegm reads the fields as UTC whatever zone the test process runs in; mktime would shift the
  // result by the local offset.
  return ::timegm(&tm);
}

// The exit status of one run, and the text it left in said.txt, which the tests compare whole.
struct Outcome {
  int status;
  std::string said;
};

// Runs the program on the given listing inside dir. The listing and the captured text are stored
// there too, beside the placeholders, so a test can set up files in dir beforehand and inspect
// them afterwards.
Outcome run_with(const TempDir& dir, const std::string& listing, const std::string& dates) {
  dir.write("LIST.LST", listing);
  PtyOptions o = listing_run(dir.path(), "LIST.LST");
  // A DIR line names no zone, so the run's zone must be fixed for its times to match what utc()
  // computes.
  o.env["TZ"] = "UTC";
  // An empty string means the variable is not set here at all, which is how the default is tested.
  if (!dates.empty()) o.env["ZEROBYTE_DATES"] = dates;
  const int status = run_without_terminal(o, dir.at("said.txt"));
  return {status, dir.read("said.txt")};
}

// A file that stat can't find gives -1, which equals none of the expected times and is also below
// the recent-time bound, so a missing placeholder fails either kind of check.
std::time_t mtime_of(const TempDir& dir, const std::string& name) {
  struct stat st {};
  return ::stat(dir.at(name).c_str(), &st) == 0 ? st.st_mtime : -1;
}

TEST(DatesE2eTest, EveryFormOfADirLineGivesItsTime) {
  TempDir dir;
  // These two exist before the run, one with content and one already empty, so dating is checked
  // on old files as well as on new ones.
  dir.write("OLD.TXT", "data to cut");
  dir.write("EMPTY.TXT", "");
  const std::string listing =
      "BULLETIN TXT     9034 03-12-94   9:47a\r\n"
      "NEWS     TXT     4215 03-14-94  10:02p\n"
      "README           1187 01-09-94  12:30a\r\n"
      "NOON     TXT       12 01-09-94  12:30p\r\n"
      "DOORS    ZIP 1,234,567 02-27-1994 8:41pm\r\n"
      "NIGHT    TXT        1 12/31/99 23:59:58\r\n"
      "PROGRA~1 TXT     9034 03-12-05   9:47a Program notes.txt\r\n"
      "UPLOADS      <DIR>        07-04-95   1:00p\r\n"
      "OLD      TXT        1 01-01-80   0:00\r\n"
      "EMPTY    TXT        1 06-15-90   6:15a\r\n"
      "NODATE   TXT     9034\r\n"
      "BADDAY   TXT        1 02-30-94   1:00p\r\n";
  const Outcome run = run_with(dir, listing, "listing");
  EXPECT_EQ(run.status, 0) << run.said;
  // The two are NODATE, with no date, and BADDAY, with February 30. Neither changes the exit
  // status. Nothing is said about month or day first, since 03-14-94 has no day-first reading.
  EXPECT_EQ(run.said, "zerobyte: 2 entries kept the time they were made: their DIR lines hold no date and "
                      "time that can be read: a date that exists, from 1980 to 2107, then a time\n");
  // In the twelve-hour forms, 12:30a is 0:30 and 12:30p stays 12:30, while 10:02p becomes 22:02.
  // Two-digit years land on both sides of the century: 80 is 1980 and 05 is 2005.
  const std::map<std::string, std::time_t> want = {
      {"BULLETIN.TXT", utc(1994, 3, 12, 9, 47)}, {"NEWS.TXT", utc(1994, 3, 14, 22, 2)},
      {"README", utc(1994, 1, 9, 0, 30)},        {"NOON.TXT", utc(1994, 1, 9, 12, 30)},
      {"DOORS.ZIP", utc(1994, 2, 27, 20, 41)},    {"NIGHT.TXT", utc(1999, 12, 31, 23, 59, 58)},
      {"PROGRA~1.TXT", utc(2005, 3, 12, 9, 47)}, {"UPLOADS", utc(1995, 7, 4, 13, 0)},
      {"OLD.TXT", utc(1980, 1, 1, 0, 0)},         {"EMPTY.TXT", utc(1990, 6, 15, 6, 15)},
  };
  for (const auto& [name, time] : want) EXPECT_EQ(mtime_of(dir, name), time) << name;
  EXPECT_EQ(dir.size("OLD.TXT"), 0);
  // The two that could not be read keep the moment they were made.
  for (const char* name : {"NODATE.TXT", "BADDAY.TXT"}) {
    // Ten minutes leave room for a slow run, yet any date taken from the listing would be years
    // too old to pass.
    EXPECT_GT(mtime_of(dir, name), std::time(nullptr) - 600) << name;
  }
}

// Each row describes the same moment, so only the setting, the spelling and the expected message
// differ.
TEST(DatesE2eTest, TheNationalOrders) {
  const struct {
    const char* setting;
    const char* line;
    std::time_t time;
    const char* said;
  } cases[] = {
      {"listing:dmy", "A        TXT     9034 12.03.94  21:47\r\n", utc(1994, 3, 12, 21, 47), ""},
      {"listing:ymd", "A        TXT     9034 1994-03-12  21:47\r\n", utc(1994, 3, 12, 21, 47), ""},
      {"listing:mdy", "A        TXT     9034 03/12/94  9:47p\r\n", utc(1994, 3, 12, 21, 47), ""},
      // A date that is as good day first: read month first, and said so.
      {"listing", "A        TXT     9034 03/12/94  9:47p\r\n", utc(1994, 3, 12, 21, 47),
       "zerobyte: 1 entry got its date read month first, the order DOS writes by default, but every date of the "
       "listing can also be read day first: ZEROBYTE_DATES=listing:dmy reads it so\n"},
      // Year first: no other order reads it.
      {"listing", "A        TXT     9034 1994-03-12  21:47\r\n", utc(1994, 3, 12, 21, 47), ""},
  };
  for (const auto& c : cases) {
    // A new directory per case keeps an A.TXT dated by an earlier row from satisfying this one.
    TempDir dir;
    const Outcome run = run_with(dir, c.line, c.setting);
    EXPECT_EQ(run.status, 0) << c.setting << ": " << run.said;
    EXPECT_EQ(run.said, c.said) << c.setting;
    EXPECT_EQ(mtime_of(dir, "A.TXT"), c.time) << c.setting;
  }
}

TEST(DatesE2eTest, TheDefaultKeepsTheMomentAndReadsNothingMore) {
  // Unset and "now" must behave alike.
  for (const std::string setting : {"", "now"}) {
    TempDir dir;
    // Every file the run cuts or makes gets the moment, one already empty too.
    dir.write("EMPTY.TXT", "");
    dir.write("DATA.TXT", "data");
    // Access and modification times both go back to the start of 1980 UTC, so a file whose time
    // the run left alone would fail the check below.
    const timespec old[2] = {{315532800, 0}, {315532800, 0}};
    for (const char* name : {"EMPTY.TXT", "DATA.TXT"}) {
      ASSERT_EQ(::utimensat(AT_FDCWD, dir.at(name).c_str(), old, 0), 0);
    }
    const Outcome run = run_with(dir,
                                 "A        TXT     9034 03-12-94   9:47a\r\nB        TXT garbage\r\n"
                                 "EMPTY    TXT     9034 03-12-94   9:47a\r\nDATA     TXT\r\n",
                                 setting);
    EXPECT_EQ(run.status, 0) << run.said;
    // B and DATA have no readable date, yet nothing is reported, unlike in a run with "listing".
    EXPECT_EQ(run.said, "");
    for (const char* name : {"A.TXT", "B.TXT", "EMPTY.TXT", "DATA.TXT"}) {
      EXPECT_GT(mtime_of(dir, name), std::time(nullptr) - 600) << name;
    }
  }
}

TEST(DatesE2eTest, ABadValueIsRefusedBeforeAnythingIsDone) {
  TempDir dir;
  const Outcome run = run_with(dir, "A        TXT     9034 03-12-94   9:47a\r\n", "listing:mdY\x1b");
  EXPECT_EQ(run.status, 2);
  // The value is matched by case, so the capital Y is enough to refuse it. The escape byte comes
  // back as the four visible characters \x1B, not as a raw control byte.
  EXPECT_EQ(run.said, "zerobyte: ZEROBYTE_DATES must be now, listing, listing:mdy, listing:dmy or listing:ymd, not "
                      "\"listing:mdY\\x1B\"\n");
  // The line itself is valid, so the missing placeholder shows that the setting was checked first.
  EXPECT_FALSE(dir.exists("A.TXT"));
}

}  // namespace
}  // namespace zb::test
