#pragma once
// The ZEROBYTE_* settings, read once at start before the screen is touched: what the
// program is put together with, the session's options among them.

#include <functional>
#include <optional>
#include <string>

#include "session/session.h"

namespace zb {

struct Settings {
  /// ZEROBYTE_DRIVES: more drives, or C: moved ("D=/srv/cdrom,A=/mnt/floppy").
  std::string drives;
  /// ZEROBYTE_PHONE, the footer's telephone number, and ZEROBYTE_DATES: "now",
  /// "listing" (the order from the listing's dates), or "listing:mdy", "listing:dmy",
  /// "listing:ymd".
  SessionOptions session;
  /// ZEROBYTE_SOUND: "auto", "none" or "wav:PATH".
  std::string sound = "auto";
  /// ZEROBYTE_TIME_SCALE: multiplies every real-time length; 0 takes no time.
  double time_scale = 1.0;
  /// Whether ZEROBYTE_TIME_SCALE was set: an unset one gives way where no one could see
  /// the waits.
  bool time_scale_set = false;
};

/// The time scale a run is timed at: the one set; with none set, 0 where no one could
/// see a pause or hear a siren (no terminal at all, and no sound recorded to a file),
/// else the default.
double time_scale_for(const Settings& settings, bool any_terminal);

/// Reads the settings through `getenv`. A bad value gives nullopt and a one-line
/// message in `error` ("ZEROBYTE_PHONE must look like (123)456-7890, not ...").
std::optional<Settings> read_settings(const std::function<const char*(const char*)>& getenv,
                                      std::string& error);

}  // namespace zb
