#pragma once
// The environment the program is put together with, read once at start before the
// screen is touched, checked and typed: the ZEROBYTE_* settings, the session's options
// among them, and what the program takes from the rest of the environment (HOME,
// NO_COLOR, TERM, the locale).

#include <functional>
#include <string>
#include <vector>

#include "host/files/drive_map.h"
#include "host/sound/sinks.h"
#include "host/terminal/glyphs.h"
#include "session/session.h"

namespace zb {

struct Settings {
  /// ZEROBYTE_DRIVES: more drives, or C: moved ("D=/srv/cdrom,A=/mnt/floppy").
  std::vector<DriveRoot> drives;
  /// ZEROBYTE_PHONE, the footer's telephone number, and ZEROBYTE_DATES: "now",
  /// "listing" (the order from the listing's dates), or "listing:mdy", "listing:dmy",
  /// "listing:ymd".
  SessionOptions session;
  /// ZEROBYTE_SOUND: "auto", "none" or "wav:PATH".
  SoundChoice sound;
  /// ZEROBYTE_TIME_SCALE: multiplies every real-time length; 0 takes no time.
  double time_scale = 1.0;
  /// Whether ZEROBYTE_TIME_SCALE was set: an unset one gives way where no one could see
  /// the waits.
  bool time_scale_set = false;
  /// HOME, for a typed name that begins with "~/" ("" when unset).
  std::string home;
  /// NO_COLOR unset or empty: the 16 colours where the terminal has them.
  bool colours = true;
  /// TERM and the character set of the locale for LC_CTYPE (LC_ALL, LC_CTYPE, LANG):
  /// the screen's glyphs, and the form of every message, the plan's lines and the typed
  /// name on standard output.
  TerminalKind terminal;
};

/// Reads the environment through `getenv`, once. Every value that is not a ZEROBYTE_*
/// setting is taken as it is; a bad setting leaves its default and gives a one-line
/// message in `error` ("ZEROBYTE_PHONE must look like (123)456-7890, not ..."), which the
/// caller refuses the run with: the rest, the locale's set above all, is there to say it in.
Settings read_settings(const std::function<const char*(const char*)>& getenv, std::string& error);

/// The time scale a run is timed at: the one set; with none set, 0 where no one could
/// see a pause or hear a siren (no terminal at all, and no sound recorded to a file),
/// else the default.
double time_scale_for(const Settings& settings, bool any_terminal);

}  // namespace zb
