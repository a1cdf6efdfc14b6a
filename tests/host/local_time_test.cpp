// Local times as seconds, each hour converted once, against mktime minute by minute.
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

}  // namespace
}  // namespace zb
