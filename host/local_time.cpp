#include "host/local_time.h"

namespace zb {

namespace {

// Days from 1970-01-01 to the date, in the proleptic Gregorian calendar.
std::int64_t days_from_civil(std::int64_t year, int month, int day) {
  year -= month <= 2 ? 1 : 0;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const std::int64_t of_era = year - era * 400;                                           // 0 to 399
  const std::int64_t of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;  // from 1 March
  return era * 146097 + of_era * 365 + of_era / 4 - of_era / 100 + of_year - 719468;
}

// Whether the local clock shows `t` at `seconds`.
bool shows(std::time_t seconds, const LocalTime& t) {
  std::tm tm{};
  if (!localtime_r(&seconds, &tm)) return false;
  return tm.tm_year == t.year - 1900 && tm.tm_mon == t.month - 1 && tm.tm_mday == t.day && tm.tm_hour == t.hour &&
         tm.tm_min == t.minute && tm.tm_sec == t.second;
}

}  // namespace

std::optional<std::time_t> LocalTimes::convert(const LocalTime& t) {
  std::tm tm{};
  tm.tm_year = t.year - 1900;
  tm.tm_mon = t.month - 1;
  tm.tm_mday = t.day;
  tm.tm_hour = t.hour;
  tm.tm_min = t.minute;
  tm.tm_sec = t.second;
  tm.tm_isdst = -1;  // as the zone says for that day
  const std::time_t seconds = std::mktime(&tm);
  // -1 is also one second before the epoch, which no DIR date is.
  if (seconds == static_cast<std::time_t>(-1)) return std::nullopt;
  return seconds;
}

LocalTimes::Day LocalTimes::day_of(std::int64_t days, const LocalTime& t) {
  // localtime_r, unlike mktime, does not look at the zone's file again on every call.
  // The day starts where the offset the zone has at its midnight UTC puts it, and is
  // even when the clock shows its first and its last second 86,399 seconds apart: no
  // clock change in it. Any other day is left to mktime, time by time.
  Day d{true, false, days, 0};
  const std::time_t midnight_utc = static_cast<std::time_t>(days * 86400);
  std::tm near{};
  if (!localtime_r(&midnight_utc, &near)) return d;
  d.start = midnight_utc - near.tm_gmtoff;
  d.even = shows(d.start, LocalTime{t.year, t.month, t.day, 0, 0, 0}) &&
           shows(d.start + 86399, LocalTime{t.year, t.month, t.day, 23, 59, 59});
  return d;
}

std::optional<std::time_t> LocalTimes::seconds_of(const LocalTime& t) {
  const std::int64_t days = days_from_civil(t.year, t.month, t.day);
  // Consecutive days take consecutive slots: the dates of any eleven years never meet.
  Day& d = days_[static_cast<std::uint64_t>(days) % days_.size()];
  if (!d.known || d.days != days) d = day_of(days, t);
  if (!d.even) return convert(t);
  return d.start + t.hour * 3600 + t.minute * 60 + t.second;
}

}  // namespace zb
