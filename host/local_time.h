#pragma once
// Moments on the local clock as the seconds the file system keeps.

#include <array>
#include <cstdint>
#include <ctime>
#include <optional>

#include "console/host_files.h"

namespace zb {

/// Converts local times the way mktime does with the daylight flag left to it, each
/// hour of a day asked once: a listing's many files of one date cost one conversion, not
/// one each, and no time-zone file is read per entry.
class LocalTimes {
 public:
  /// The seconds since the epoch of `t` read as local time; nullopt when it has none
  /// (beyond what time_t holds).
  std::optional<std::time_t> seconds_of(const LocalTime& t);

 private:
  struct Hour {
    bool known = false;
    int year = 0, month = 0, day = 0, hour = 0;
    std::time_t start = 0;  // the hour's first second
    bool even = false;      // the whole hour is 3600 seconds: no clock change inside it
  };
  static std::optional<std::time_t> convert(const LocalTime& t);
  // Recent hours, by a hash of the hour: bounded, however many dates a listing holds.
  std::array<Hour, 256> hours_{};
};

}  // namespace zb
