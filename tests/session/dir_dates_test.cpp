// The date and time of a DIR line, in every form DIR printed them.
#include "session/dir_dates.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace zb {

// gtest finds PrintTo by argument-dependent lookup when a comparison fails, also for the value
// inside an optional. It therefore stands in zb itself: the lookup would not reach into the
// unnamed namespace below, and failures would show raw bytes. The numbers are not padded, so 9:05
// prints as 9:5:0.
void PrintTo(const LocalTime& t, std::ostream* out) {
  *out << t.year << "-" << t.month << "-" << t.day << " " << t.hour << ":" << t.minute << ":" << t.second;
}

namespace {

using T = LocalTime;

// Each row is one call with no state carried between them. The clock rows fix the 12-hour rule at
// its edges: 12:30a is 0:30, 12:30p stays 12:30 and 10:02p becomes 22:02. The two-digit years turn
// at 80: 80 gives 1980 and 94 gives 1994, but 05 gives 2005.
TEST(DirDatesTest, TheFormsOfADirLine) {
  const struct {
    const char* name;
    // The whole line goes in, so the reader has to find the date itself, past a size that may look
    // like one: in "1.234.567 27.02.94" the stops of the size must not be taken for a date's. The
    // row "a date in the name" is exactly twelve characters long, so nothing is left after the
    // name columns to read.
    std::string line;
    // The order is binding, with no fallback to another one. 12-03-94 read day first is 12 March,
    // while 03-14-94 read day first would need a month 14 and so gives no time, although month
    // first would fit.
    DateOrder order;
    // Empty when any part of the date or time is missing or out of range: a good date without a
    // time gives nothing, not midnight. Where the line shows no seconds, the expected value is 0.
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
      // The years a DOS directory can hold, and none outside them.
      {"1980", "A        TXT        1 01-01-1980 0:00", DateOrder::mdy, T{1980, 1, 1, 0, 0, 0}},
      {"2107", "A        TXT        1 12-31-2107 23:58", DateOrder::mdy, T{2107, 12, 31, 23, 58, 0}},
      {"1979", "A        TXT        1 12-31-1979 23:59", DateOrder::mdy, std::nullopt},
      {"2108", "A        TXT        1 01-01-2108 0:00", DateOrder::mdy, std::nullopt},
      {"1900", "A        TXT        1 01-01-1900 0:00", DateOrder::mdy, std::nullopt},
      {"year 0", "A        TXT        1 01-01-0000 0:00", DateOrder::mdy, std::nullopt},
      {"9999", "A        TXT        1 12-31-9999 0:00", DateOrder::mdy, std::nullopt},
      {"the name columns only", "BULLETIN TXT", DateOrder::mdy, std::nullopt},
      // Columns 1 to 12 are the name's, whatever they hold.
      {"a date in the name", "03-12-94 9:4", DateOrder::mdy, std::nullopt},
  };
  // EXPECT lets the remaining rows run after a mismatch, and the row's name tells which one
  // failed.
  for (const auto& c : cases) EXPECT_EQ(dir_line_time(c.line, c.order), c.time) << c.name;
}

// A DIR line of the name A.TXT with `when` after its size.
std::string line(const char* when) { return std::string("A        TXT        1 ") + when; }

// The times a listing's entries get and the lines its run ends with: its dates read in
// the order the setting gives, or in the one they allow, settled ahead (a file) or as the
// lines come (a pipe).
TEST(ListingDatesTest, TheOrderOfAListingsDates) {
  struct Entry {
    std::string line;
    // What time_of returns for this line at its place in the listing, so the same text may expect
    // different times in one row. Empty means that the entry keeps the time it was made.
    std::optional<LocalTime> time;
  };
  // In the pipe row, 09-01-1994 is first read as 1 September. Then 29-02-2024 fits day first only,
  // and the same 09-01-1994 after it is 9 January. The time already handed out is not taken back,
  // so the end line reports one entry. In the row where no order fits every date, 13-01 allows
  // only day first and 01-13 only month first, so both are still read, but 01-02 allows both and
  // gets no time.
  const struct {
    const char* name;
    // Empty lets the listing's own dates decide the order. A value fixes it, even when a date
    // cannot be read that way.
    std::optional<DateOrder> given;
    bool ahead;  // a file: every line seen before the first entry
    std::vector<Entry> entries;
    // The exact lines in full, empty when there is nothing to report. The wording changes with the
    // count ("its date", "their dates"), so rows with one entry and with several are both needed.
    std::vector<std::string> end;
    // With two entries and late = 1, only 13-01-1994 is seen ahead and settles day first.
    // 01-13-1994 then comes too late to change that and is counted as unreadable.
    std::size_t late = 0;  // the last entries came after the lines were read ahead
  } cases[] = {
      {"day first, shown by one date of the file",
       std::nullopt,
       true,
       {{line("09-01-1994  0:30"), T{1994, 1, 9, 0, 30, 0}}, {line("29-02-2024 18:45"), T{2024, 2, 29, 18, 45, 0}}},
       {}},
      {"day first, shown by a later line of the pipe",
       std::nullopt,
       false,
       {{line("09-01-1994  0:30"), T{1994, 9, 1, 0, 30, 0}},
        {line("29-02-2024 18:45"), T{2024, 2, 29, 18, 45, 0}},
        {line("09-01-1994  0:30"), T{1994, 1, 9, 0, 30, 0}}},
       {"1 entry got its date read month first before the listing's later lines showed its dates are day first: "
        "ZEROBYTE_DATES=listing:dmy reads them all so from the start"}},
      {"year first", std::nullopt, true, {{line("1991-04-09   5:00"), T{1991, 4, 9, 5, 0, 0}}}, {}},
      {"month first, 12-hour clock",
       std::nullopt,
       true,
       {{line("01-09-94  12:30a"), T{1994, 1, 9, 0, 30, 0}}, {line("02-29-24   6:45p"), T{2024, 2, 29, 18, 45, 0}}},
       {}},
      {"every order fits: month first, and said so",
       std::nullopt,
       true,
       {{line("01-02-03 1:00"), T{2003, 1, 2, 1, 0, 0}}, {line("04-05-06 1:00"), T{2006, 4, 5, 1, 0, 0}}},
       {"2 entries got their dates read month first, the order DOS writes by default, but every date of the "
        "listing can also be read day first or year first: ZEROBYTE_DATES=listing:dmy or listing:ymd reads them "
        "so"}},
      {"no order fits every date: only the dates that fit one are read",
       std::nullopt,
       true,
       {{line("13-01-1994 1:00"), T{1994, 1, 13, 1, 0, 0}},
        {line("01-13-1994 1:00"), T{1994, 1, 13, 1, 0, 0}},
        {line("01-02-1994 1:00"), std::nullopt}},
       {"1 entry kept the time it was made: its date can be read in more than one order, and the listing's dates "
        "agree on none: ZEROBYTE_DATES=listing:mdy, listing:dmy or listing:ymd reads them in the order it names"}},
      {"the order given wins",
       DateOrder::dmy,
       false,
       {{line("01-13-1994 1:00"), std::nullopt}, {line("02-01-1994 1:00"), T{1994, 1, 2, 1, 0, 0}}},
       {"1 entry kept the time it was made: its date cannot be read day first, as ZEROBYTE_DATES=listing:dmy "
        "asks; ZEROBYTE_DATES=listing reads a listing in the order its dates allow"}},
      {"month first given",
       DateOrder::mdy,
       false,
       {{line("29-02-2024 18:45"), std::nullopt}, {line("30-01-2024 18:45"), std::nullopt}},
       {"2 entries kept the time they were made: their dates cannot be read month first, as "
        "ZEROBYTE_DATES=listing:mdy asks; ZEROBYTE_DATES=listing reads a listing in the order its dates allow"}},
      {"years no DOS directory holds, and lines without a date",
       std::nullopt,
       true,
       {{line("01-01-1900 0:00"), std::nullopt},
        {line("12-31-9999 0:00"), std::nullopt},
        {"SCRN:", std::nullopt},
        {line("12-31-2107 23:58"), T{2107, 12, 31, 23, 58, 0}}},
       {"3 entries kept the time they were made: their DIR lines hold no date and time that can be read: a date "
        "that exists, from 1980 to 2107, then a time"}},
      {"a line that came after the read ahead, which the settled order cannot read",
       std::nullopt,
       true,
       {{line("13-01-1994 1:00"), T{1994, 1, 13, 1, 0, 0}}, {line("01-13-1994 1:00"), std::nullopt}},
       {"1 entry kept the time it was made: its DIR line holds no date and time that can be read: a date that "
        "exists, from 1980 to 2107, then a time"},
       1},
  };
  for (const auto& c : cases) {
    // A new object for each row, because the order found and the counts for the end lines build up
    // inside it.
    ListingDates dates = c.given ? ListingDates(*c.given) : ListingDates();
    if (c.ahead) {
      // Written as a sum because the values are unsigned: size() - late would wrap round if late
      // were ever larger than the list.
      for (std::size_t i = 0; i + c.late < c.entries.size(); ++i) dates.consider(c.entries[i].line);
      // Settling comes after the last line considered and before the first time_of, so even the
      // first entry gets the order that a later line shows. Pipe rows skip both steps.
      dates.settle();
    }
    // These calls also feed the counts that end_lines reports, so each entry is asked for once, in
    // listing order.
    for (const Entry& e : c.entries) EXPECT_EQ(dates.time_of(e.line), e.time) << c.name << ": " << e.line;
    EXPECT_EQ(dates.end_lines(), c.end) << c.name;
  }
}

// No line is read here: not_set alone must produce the report, with a cause of its own apart from
// the unreadable dates. Two calls bring out the plural wording.
TEST(ListingDatesTest, AFileWhoseTimeMayNotBeSetIsCountedWithItsCause) {
  ListingDates dates(DateOrder::mdy);
  dates.not_set();
  dates.not_set();
  // Comparing the whole vector also proves that no second line appears, such as one about the
  // order given.
  EXPECT_EQ(dates.end_lines(), std::vector<std::string>{"2 entries kept the time they were made: they are other "
                                                        "users' files, whose times only their owners may set"});
}

}  // namespace
}  // namespace zb
