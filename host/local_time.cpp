#include "host/local_time.h"

namespace zb {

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

std::optional<std::time_t> LocalTimes::seconds_of(const LocalTime& t) {
  const auto key = static_cast<std::uint32_t>((t.year * 13 + t.month) * 32 + t.day);
  Day& d = days_[(key * 2654435761u) >> 22];
  if (!d.known || d.year != t.year || d.month != t.month || d.day != t.day) {
    const auto start = convert(LocalTime{t.year, t.month, t.day, 0, 0, 0});
    const auto end = convert(LocalTime{t.year, t.month, t.day, 23, 59, 59});
    if (!start || !end) return convert(t);
    d = Day{true, t.year, t.month, t.day, *start, *end - *start == 86399};
  }
  if (!d.even) return convert(t);
  return d.start + t.hour * 3600 + t.minute * 60 + t.second;
}

}  // namespace zb
