// The date and time of a DIR line, in every form DIR printed them.
#include "session/dir_dates.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace zb {

void PrintTo(const LocalTime& t, std::ostream* out) {
  *out << t.year << "-" << t.month << "-" << t.day << " " << t.hour << ":" << t.minute << ":" << t.second;
}

namespace {

using T = LocalTime;

TEST(DirDatesTest, TheFormsOfADirLine) {
  const struct {
    const char* name;
    std::string line;
    DateOrder order;
    std::optional<LocalTime> time;
  } cases[] = {
      {"classic", "BULLETIN TXT     9034 03-12-94   9:47a", DateOrder::mdy, T{1994, 3, 12, 9, 47, 0}},
      {"afternoon", "NEWS     TXT     4215 03-14-94  10:02p", DateOrder::mdy, T{1994, 3, 14, 22, 2, 0}},
      {"half past midnight", "README           1187 01-09-94  12:30a", DateOrder::mdy, T{1994, 1, 9, 0, 30, 0}},
      {"half past noon", "README           1187 01-09-94  12:30p", DateOrder::mdy, T{1994, 1, 9, 12, 30, 0}},
      {"am and pm", "A        TXT        1 07-04-95  9:05am", DateOrder::mdy, T{1995, 7, 4, 9, 5, 0}},
      {"PM in capitals", "A        TXT        1 07-04-95  9:05PM", DateOrder::mdy, T{1995, 7, 4, 21, 5, 0}},
      {"24 hours", "A        TXT        1 07-04-95  21:47", DateOrder::mdy, T{1995, 7, 4, 21, 47, 0}},
      {"seconds", "A        TXT        1 07-04-95  21:47:05", DateOrder::mdy, T{1995, 7, 4, 21, 47, 5}},
      {"four-digit year", "A        TXT        1 03-12-1994 9:47a", DateOrder::mdy, T{1994, 3, 12, 9, 47, 0}},
      {"two-digit year below 80", "A        TXT        1 03-12-05 9:47a", DateOrder::mdy, T{2005, 3, 12, 9, 47, 0}},
      {"year 80", "A        TXT        1 01-01-80 0:00", DateOrder::mdy, T{1980, 1, 1, 0, 0, 0}},
      {"slashes", "A        TXT        1 03/12/94 9:47a", DateOrder::mdy, T{1994, 3, 12, 9, 47, 0}},
      {"full stops", "A        TXT        1 12.03.94 21:47", DateOrder::dmy, T{1994, 3, 12, 21, 47, 0}},
      {"day first", "A        TXT        1 12-03-94 21:47", DateOrder::dmy, T{1994, 3, 12, 21, 47, 0}},
      {"year first", "A        TXT        1 1994-03-12 21:47", DateOrder::ymd, T{1994, 3, 12, 21, 47, 0}},
      {"year first, short", "A        TXT        1 94-03-12 21:47", DateOrder::ymd, T{1994, 3, 12, 21, 47, 0}},
      {"comma thousands", "DOORS    ZIP 1,234,567 02-27-94 8:41p", DateOrder::mdy, T{1994, 2, 27, 20, 41, 0}},
      {"full-stop thousands", "DOORS    ZIP 1.234.567 27.02.94 20:41", DateOrder::dmy, T{1994, 2, 27, 20, 41, 0}},
      {"a long name after", "PROGRA~1 TXT     9034 03-12-94   9:47a Program notes.txt", DateOrder::mdy,
       T{1994, 3, 12, 9, 47, 0}},
      {"a directory", "UPLOADS      <DIR>        03-12-94   9:47a", DateOrder::mdy, T{1994, 3, 12, 9, 47, 0}},
      {"leap day", "A        TXT        1 02-29-96 1:00p", DateOrder::mdy, T{1996, 2, 29, 13, 0, 0}},
      // Dates that do not exist are not read, never moved to another day.
      {"February 30", "A        TXT        1 02-30-94 1:00p", DateOrder::mdy, std::nullopt},
      {"February 29 of 1995", "A        TXT        1 02-29-95 1:00p", DateOrder::mdy, std::nullopt},
      {"month 13", "A        TXT        1 13-01-94 1:00p", DateOrder::mdy, std::nullopt},
      {"day 32", "A        TXT        1 01-32-94 1:00p", DateOrder::mdy, std::nullopt},
      {"month first read day first", "A        TXT        1 03-14-94 1:00p", DateOrder::dmy, std::nullopt},
      {"hour 25", "A        TXT        1 03-12-94 25:00", DateOrder::mdy, std::nullopt},
      {"13 p.m.", "A        TXT        1 03-12-94 13:00p", DateOrder::mdy, std::nullopt},
      {"minute 60", "A        TXT        1 03-12-94 9:60a", DateOrder::mdy, std::nullopt},
      {"no time", "A        TXT        1 03-12-94", DateOrder::mdy, std::nullopt},
      {"no date", "A        TXT     9034", DateOrder::mdy, std::nullopt},
      {"mixed separators", "A        TXT        1 03-12/94 9:47a", DateOrder::mdy, std::nullopt},
      {"three-digit year", "A        TXT        1 03-12-994 9:47a", DateOrder::mdy, std::nullopt},
      {"the name columns only", "BULLETIN TXT", DateOrder::mdy, std::nullopt},
      // Columns 1 to 12 are the name's, whatever they hold.
      {"a date in the name", "03-12-94 9:4", DateOrder::mdy, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(dir_line_time(c.line, c.order), c.time) << c.name;
}

}  // namespace
}  // namespace zb
