// Local times as seconds, each day converted once, against mktime.
#include "host/files/local_time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <ctime>
#include <string>
#include <vector>

namespace zb {
namespace {

// mktime's instant for `t`, asked with `dst` (-1: mktime decides).
std::time_t by_mktime(const LocalTime& t, int dst = -1) {
  std::tm tm{};
  tm.tm_year = t.year - 1900;
  tm.tm_mon = t.month - 1;
  tm.tm_mday = t.day;
  tm.tm_hour = t.hour;
  tm.tm_min = t.minute;
  tm.tm_sec = t.second;
  tm.tm_isdst = dst;
  return std::mktime(&tm);
}

// What the clock shows at `seconds` is `t`.
bool shows(std::time_t seconds, const LocalTime& t) {
  std::tm tm{};
  return localtime_r(&seconds, &tm) && tm.tm_year == t.year - 1900 && tm.tm_mon == t.month - 1 &&
         tm.tm_mday == t.day && tm.tm_hour == t.hour && tm.tm_min == t.minute && tm.tm_sec == t.second;
}

// The one instant a time gets: mktime's, but in the hour that comes twice the earlier of
// the two, which mktime gives or not by what it was asked last.
std::time_t one_instant(const LocalTime& t) {
  std::optional<std::time_t> earliest;
  for (int dst : {0, 1}) {
    const std::time_t s = by_mktime(t, dst);
    if (shows(s, t) && (!earliest || s < *earliest)) earliest = s;
  }
  return earliest ? *earliest : by_mktime(t);
}

// The zone of the test, for as long as it runs.
class Zone {
 public:
  explicit Zone(const char* zone) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~Zone() {
    if (old_) {
      ::setenv("TZ", old_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

 private:
  std::optional<std::string> old_;
};

// Days on which clocks change, in zones that change them by an hour and by half an hour,
// every minute of them: the gap in spring as mktime has it, the doubled hour in autumn
// its earlier time round.
TEST(LocalTimesTest, EveryMinuteOfTheDaysTheClockChangesAsMktimeHasIt) {
  const struct {
    const char* zone;
    LocalTime day;
  } cases[] = {
      {"Europe/Berlin", {1994, 3, 27}},
      {"Europe/Berlin", {1994, 9, 25}},
      {"Australia/Lord_Howe", {2024, 4, 7}},
      {"Australia/Lord_Howe", {2024, 10, 6}},
      {"UTC", {1994, 3, 12}},
  };
  for (const auto& c : cases) {
    const std::string path = std::string("/usr/share/zoneinfo/") + c.zone;
    if (std::string(c.zone) != "UTC" && !std::ifstream(path)) GTEST_SKIP() << "no time zone data: " << path;
    Zone zone(c.zone);
    LocalTimes times;
    for (int minute = 0; minute < 24 * 60; ++minute) {
      for (int second : {0, 59}) {
        const LocalTime t{c.day.year, c.day.month, c.day.day, minute / 60, minute % 60, second};
        ASSERT_EQ(times.seconds_of(t), one_instant(t)) << c.zone << " " << minute / 60 << ":" << minute % 60;
      }
    }
  }
}

// Every day of the years DIR dates can hold, at times around the day's ends and middle,
// in zones with summer time on either side of the equator, without it, and with
// offsets that changed for good: the same seconds as mktime. A hundred years of days
// share each of the cache's slots many times over.
TEST(LocalTimesTest, EveryDayOfAHundredYearsAsMktimeHasIt) {
  for (const char* name : {"Europe/Berlin", "America/New_York", "Australia/Lord_Howe", "Asia/Kolkata",
                           "Europe/Moscow", "Pacific/Apia", "UTC"}) {
    if (std::string(name) != "UTC" && !std::ifstream(std::string("/usr/share/zoneinfo/") + name)) {
      GTEST_SKIP() << "no time zone data: " << name;
    }
    Zone zone(name);
    LocalTimes times;
    for (int y = 1980; y <= 2079; ++y) {
      for (int month = 1; month <= 12; ++month) {
        const bool leap = y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
        const int length = month == 2 ? (leap ? 29 : 28)
                           : (month == 4 || month == 6 || month == 9 || month == 11) ? 30
                                                                                      : 31;
        for (int day = 1; day <= length; ++day) {
          for (const LocalTime at : {LocalTime{y, month, day, 0, 0, 0}, LocalTime{y, month, day, 12, 34, 56},
                                     LocalTime{y, month, day, 23, 59, 59}}) {
            ASSERT_EQ(times.seconds_of(at), by_mktime(at)) << name << " " << y << "-" << month << "-" << day;
          }
        }
      }
    }
  }
}

// The hour that comes twice gives one instant, its first, summer time, whatever was
// converted before it: alone, after an ordinary day, after a time of a day on which the
// clock changes (mktime would then answer the later one).
TEST(LocalTimesTest, TheHourThatComesTwiceIsItsFirstWhateverCameBefore) {
  const struct {
    const char* zone;
    LocalTime twice;  // in the hour that comes twice
    std::time_t first;
    std::vector<LocalTime> change_days;  // times of days on which the clock changes
  } cases[] = {
      {"Europe/Berlin", {2023, 10, 29, 2, 30, 0}, 1698539400,  // 00:30 UTC, +02:00
       {{2023, 10, 29, 1, 30, 0}, {2023, 3, 26, 4, 0, 0}, {2019, 3, 31, 4, 30, 0}}},
      // The clock goes back half an hour, from 2:00 to 1:30: 1:45 is first at +11:00.
      {"Australia/Lord_Howe", {2024, 4, 7, 1, 45, 0}, 1712414700,  // 2024-04-06 14:45 UTC
       {{2024, 4, 7, 1, 0, 0}, {2024, 10, 6, 3, 0, 0}, {2019, 10, 6, 2, 45, 0}}},
  };
  const LocalTime ordinary{2023, 6, 15, 12, 0, 0};
  for (const auto& c : cases) {
    if (!std::ifstream(std::string("/usr/share/zoneinfo/") + c.zone)) GTEST_SKIP() << "no time zone data: " << c.zone;
    Zone zone(c.zone);
    std::vector<std::vector<LocalTime>> befores = {{}, {ordinary}};
    for (const LocalTime& t : c.change_days) befores.push_back({t});
    befores.push_back(c.change_days);
    for (const auto& before : befores) {
      LocalTimes times;
      for (const LocalTime& t : before) times.seconds_of(t);
      EXPECT_EQ(times.seconds_of(c.twice), c.first) << c.zone << " after " << before.size() << " times";
    }
  }
}

// The hour that is skipped: the time the clock shows after the change, as mktime has it
// (2:30 in Berlin on 26 March 2023 is 3:30 summer time), whatever came before.
TEST(LocalTimesTest, TheSkippedHourIsTheTimeTheClockShowsAfterTheChange) {
  const struct {
    const char* zone;
    LocalTime skipped;
    std::time_t seconds;
  } cases[] = {
      {"Europe/Berlin", {2023, 3, 26, 2, 30, 0}, 1679794200},         // 01:30 UTC, 3:30 +02:00
      {"Australia/Lord_Howe", {2024, 10, 6, 2, 15, 0}, 1728143100},  // 15:45 UTC, 2:45 +11:00
  };
  for (const auto& c : cases) {
    if (!std::ifstream(std::string("/usr/share/zoneinfo/") + c.zone)) GTEST_SKIP() << "no time zone data: " << c.zone;
    Zone zone(c.zone);
    for (const LocalTime before : {LocalTime{}, LocalTime{2023, 6, 15, 12, 0, 0}, LocalTime{2023, 10, 29, 2, 30, 0},
                                   LocalTime{2024, 4, 7, 1, 45, 0}}) {
      LocalTimes times;
      if (before.year != 0) times.seconds_of(before);
      EXPECT_EQ(times.seconds_of(c.skipped), c.seconds) << c.zone;
      EXPECT_EQ(times.seconds_of(c.skipped), by_mktime(c.skipped)) << c.zone;
    }
  }
}

}  // namespace
}  // namespace zb
