#pragma once
// Moments on the local clock as the seconds the file system keeps.

#include <array>
#include <cstdint>
#include <ctime>
#include <optional>

#include "console/host_files.h"

namespace zb {

/// Converts local times as mktime does with the daylight flag left to it, but one
/// instant for each: in the hour that comes twice when the clock goes back, always the
/// earlier (summer time), whatever was converted before; in the hour that is skipped,
/// the time the clock shows after the change, as mktime has it. Each day is asked once:
/// a listing's many files of one date cost one conversion, not one each, and the zone's
/// file is not looked at again per entry (mktime would). On a day the clock changes,
/// each time is converted on its own.
class LocalTimes {
 public:
  /// The seconds since the epoch of `t` read as local time; nullopt when it has none
  /// (beyond what time_t holds).
  std::optional<std::time_t> seconds_of(const LocalTime& t);

 private:
  struct Day {
    bool known = false;
    bool even = false;      // the whole day is 86400 seconds: no clock change in it
    std::int64_t days = 0;  // since 1970-01-01
    std::time_t start = 0;  // the day's first second
  };
  // One time of a day on which the clock changes.
  static std::optional<std::time_t> convert(const LocalTime& t);
  // The day `days` (the date of `t`) as the local clock has it.
  static Day day_of(std::int64_t days, const LocalTime& t);
  // Days by their number: bounded, however many dates a listing holds.
  std::array<Day, 4096> days_{};
};

}  // namespace zb
