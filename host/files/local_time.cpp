#include "host/files/local_time.h"

#include <algorithm>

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
  // The clock's reading as if it were UTC, less the zone's offsets a day either side:
  // no zone changes its clock twice within two days, so these are the offsets before
  // and after the change the day holds.
  const std::int64_t reading =
      days_from_civil(t.year, t.month, t.day) * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
  const auto offset_at = [](std::int64_t at) -> std::optional<std::int64_t> {
    const auto seconds = static_cast<std::time_t>(at);
    std::tm tm{};
    if (!localtime_r(&seconds, &tm)) return std::nullopt;
    return tm.tm_gmtoff;
  };
  const auto before = offset_at(reading - 86400);
  const auto after = offset_at(reading + 86400);
  if (!before || !after) return std::nullopt;
  const auto first = static_cast<std::time_t>(reading - std::max(*before, *after));
  const auto second = static_cast<std::time_t>(reading - std::min(*before, *after));
  // The hour that comes twice: always its first time round, summer time, whatever was
  // converted before (mktime answers by what it was last asked).
  if (shows(first, t)) return first;
  if (shows(second, t)) return second;
  // The hour that is skipped: read with the offset before the change, so that the
  // clock, put forward, shows it later by the change, as mktime has it.
  return static_cast<std::time_t>(reading - *before);
}

LocalTimes::Day LocalTimes::day_of(std::int64_t days, const LocalTime& t) {
  // localtime_r, unlike mktime, does not look at the zone's file again on every call.
  // The day starts where the offset the zone has at its midnight UTC puts it, and is
  // even when the clock shows its first and its last second 86,399 seconds apart: no
  // clock change in it. Any other day is converted time by time.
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
