#include "settings.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "console/clock.h"
#include "host/files/drive_map.h"

namespace zb {

namespace {
bool is_phone(std::string_view s) {
  // (123)456-7890
  constexpr std::string_view shape = "(ddd)ddd-dddd";
  if (s.size() != shape.size()) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const bool digit = s[i] >= '0' && s[i] <= '9';
    if (shape[i] == 'd' ? !digit : s[i] != shape[i]) return false;
  }
  return true;
}
}  // namespace

double time_scale_for(const Settings& settings, bool any_terminal) {
  if (settings.time_scale_set || any_terminal || settings.sound.starts_with("wav:")) return settings.time_scale;
  return 0;
}

std::optional<Settings> read_settings(const std::function<const char*(const char*)>& getenv,
                                      std::string& error) {
  Settings s;
  if (const char* v = getenv("ZEROBYTE_DRIVES")) {
    std::string why;
    if (!parse_drive_map(v, why)) {
      error = "ZEROBYTE_DRIVES: " + why;
      return std::nullopt;
    }
    s.drives = v;
  }
  if (const char* v = getenv("ZEROBYTE_PHONE")) {
    if (!is_phone(v)) {
      error = std::string("ZEROBYTE_PHONE must look like (123)456-7890, not \"") + v + "\"";
      return std::nullopt;
    }
    s.session.phone = v;
  }
  if (const char* v = getenv("ZEROBYTE_DATES")) {
    const std::string_view dates = v;
    if (dates == "now") {
      s.session.dates = EntryDates::now;
    } else if (dates == "listing") {
      s.session.dates = EntryDates::listing;
    } else if (dates == "listing:mdy") {
      s.session.dates = EntryDates::listing_mdy;
    } else if (dates == "listing:dmy") {
      s.session.dates = EntryDates::listing_dmy;
    } else if (dates == "listing:ymd") {
      s.session.dates = EntryDates::listing_ymd;
    } else {
      error = std::string("ZEROBYTE_DATES must be now, listing, listing:mdy, listing:dmy or listing:ymd, not \"") + v + "\"";
      return std::nullopt;
    }
  }
  if (const char* v = getenv("ZEROBYTE_SOUND")) {
    std::string_view sound = v;
    if (sound != "auto" && sound != "none" && !(sound.starts_with("wav:") && sound.size() > 4)) {
      error = std::string("ZEROBYTE_SOUND must be auto, none or wav:PATH, not \"") + v + "\"";
      return std::nullopt;
    }
    s.sound = v;
  }
  if (const char* v = getenv("ZEROBYTE_TIME_SCALE")) {
    char* end = nullptr;
    errno = 0;
    const double scale = std::strtod(v, &end);
    if (*v == '\0' || *end != '\0' || errno != 0 || !std::isfinite(scale) || scale < 0 ||
        scale > max_time_scale ||
        std::string_view(v).find_first_of("xXpP") != std::string_view::npos) {
      error = "ZEROBYTE_TIME_SCALE must be a number from 0 to " +
              std::to_string(static_cast<int>(max_time_scale)) + ", not \"" + v + "\"";
      return std::nullopt;
    }
    s.time_scale = scale;
    s.time_scale_set = true;
  }
  return s;
}

}  // namespace zb
