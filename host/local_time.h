#pragma once
// Moments on the local clock as the seconds the file system keeps.

#include <array>
#include <cstdint>
#include <ctime>
#include <optional>

#include "console/host_files.h"

namespace zb {

/// Converts local times the way mktime does with the daylight flag left to it, each day
/// asked once: a listing's many files of one date cost one conversion, not one each, and
/// nothing of the time zone is looked up per entry. On a day the clock changes, each
/// time is converted on its own.
class LocalTimes {
 public:
  /// The seconds since the epoch of `t` read as local time; nullopt when it has none
  /// (beyond what time_t holds).
  std::optional<std::time_t> seconds_of(const LocalTime& t);

 private:
  struct Day {
    bool known = false;
    int year = 0, month = 0, day = 0;
    std::time_t start = 0;  // the day's first second
    bool even = false;      // the whole day is 86400 seconds: no clock change in it
  };
  static std::optional<std::time_t> convert(const LocalTime& t);
  // Recent days, by a hash of the date: bounded, however many dates a listing holds.
  std::array<Day, 1024> days_{};
};

}  // namespace zb
