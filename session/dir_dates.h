#pragma once
// The date and time a DIR line gives its file, for placeholders that keep them.

#include <optional>
#include <string_view>

#include "console/host_files.h"

namespace zb {

/// The order of month, day and year in a DIR line's date: DOS's default, and the
/// national ones.
enum class DateOrder { mdy, dmy, ymd };

/// The date and time in the text after column 12 of a DIR line, taken as blank-separated
/// tokens: the size (digits, perhaps with "," or "." between thousands, or <DIR>), the
/// date (three numbers joined by "-", "/" or "."; a year of two digits is 1980-1999 from
/// 80 up, 2000-2079 below), the time ("9:47a", "12:30am", "21:47", "21:47:05"), perhaps
/// a long name. nullopt when the line has no date and time that can be read, or the date
/// does not exist (month 13, 02-30-94): a date is never moved to another day.
std::optional<LocalTime> dir_line_time(std::string_view line, DateOrder order);

}  // namespace zb
