// Local times as seconds, each day converted once, against mktime.
#include "host/local_time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <ctime>
#include <string>

namespace zb {
namespace {

std::time_t by_mktime(const LocalTime& t) {
  std::tm tm{};
  tm.tm_year = t.year - 1900;
  tm.tm_mon = t.month - 1;
  tm.tm_mday = t.day;
  tm.tm_hour = t.hour;
  tm.tm_min = t.minute;
  tm.tm_sec = t.second;
  tm.tm_isdst = -1;
  return std::mktime(&tm);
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
// every minute of them as mktime would have it: the gap in spring, the doubled hour in
// autumn.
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
        ASSERT_EQ(times.seconds_of(t), by_mktime(t)) << c.zone << " " << minute / 60 << ":" << minute % 60;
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

}  // namespace
}  // namespace zb
