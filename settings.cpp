/*
 * Turns environment variables into the program's Settings, reading them through a function the
 * caller passes in. A variable that is unset leaves its default alone; one with a bad value does
 * too, but also puts a message in `error`, and reading goes on with the next. The values with a
 * fixed form are checked by small parsers that return nullopt or false, so the wording of a
 * refusal stays in read_settings. The finished Settings then go to time_scale_for, which settles
 * the time scale once it is known whether there is a terminal.
 */
#include "settings.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "console/clock.h"
#include "host/common/charset.h"
#include "session/dir_dates.h"

namespace zb {

namespace {

bool is_phone(std::string_view s) {
  // (123)456-7890
  constexpr std::string_view shape = "(ddd)ddd-dddd";
  // Equal lengths keep the index into `shape` in range below. "(123)456-7890" has its 13
  // characters; "123-456-7890" has 12 and is refused here.
  if (s.size() != shape.size()) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const bool digit = s[i] >= '0' && s[i] <= '9';
    if (shape[i] == 'd' ? !digit : s[i] != shape[i]) return false;
  }
  return true;
}

// The values of ZEROBYTE_SOUND, each spelt once.
constexpr std::string_view sound_card = "auto";
constexpr std::string_view sound_none = "none";
constexpr std::string_view file_prefix = "wav:";

// The sound choice a ZEROBYTE_SOUND value names; nullopt for any other.
std::optional<SoundChoice> sound_named(std::string_view v) {
  if (v == sound_card) return SoundChoice{SoundChoice::To::card, {}};
  if (v == sound_none) return SoundChoice{SoundChoice::To::none, {}};
  // The prefix alone is refused, as it names no file: "wav:" fails the size test, while
  // "wav:out.wav" gives the path "out.wav".
  if (v.starts_with(file_prefix) && v.size() > file_prefix.size()) {
    return SoundChoice{SoundChoice::To::file, std::string(v.substr(file_prefix.size()))};
  }
  return std::nullopt;
}

std::optional<double> time_scale_named(const char* v) {
  char* end = nullptr;
  // strtod sets errno on a range error but never clears it, so an old value would refuse a good
  // number.
  errno = 0;
  const double scale = std::strtod(v, &end);
  // An empty value needs its own test, because strtod then leaves `end` on the terminating null,
  // as after a full read. The letters are barred because strtod also takes hexadecimal: "0x10"
  // would pass as 16.
  if (*v == '\0' || *end != '\0' || errno != 0 || !std::isfinite(scale) || scale < 0 || scale > max_time_scale ||
      std::string_view(v).find_first_of("xXpP") != std::string_view::npos) {
    return std::nullopt;
  }
  return scale;
}

}  // namespace

Settings read_settings(const std::function<const char*(const char*)>& getenv, std::string& error) {
  Settings s;
  // The first bad value is the one told.
  const auto refuse = [&error](std::string why) {
    // `error` must come in empty, or no refusal is recorded.
    if (error.empty()) error = std::move(why);
  };
  if (const char* v = getenv("ZEROBYTE_DRIVES")) {
    std::string why;
    if (auto roots = parse_drive_map(v, why)) {
      s.drives = std::move(*roots);
    } else {
      refuse("ZEROBYTE_DRIVES: " + why);
    }
  }
  if (const char* v = getenv("ZEROBYTE_PHONE")) {
    if (is_phone(v)) {
      s.session.phone = v;
    } else {
      refuse(std::string("ZEROBYTE_PHONE must look like (123)456-7890, not \"") + v + "\"");
    }
  }
  if (const char* v = getenv("ZEROBYTE_DATES")) {
    if (const auto dates = entry_dates_named(v)) {
      s.session.dates = *dates;
    } else {
      refuse("ZEROBYTE_DATES must be " + entry_dates_words() + ", not \"" + v + "\"");
    }
  }
  if (const char* v = getenv("ZEROBYTE_SOUND")) {
    if (auto sound = sound_named(v)) {
      s.sound = std::move(*sound);
    } else {
      refuse("ZEROBYTE_SOUND must be " + std::string(sound_card) + ", " + std::string(sound_none) + " or " +
             std::string(file_prefix) + "PATH, not \"" + v + "\"");
    }
  }
  if (const char* v = getenv("ZEROBYTE_TIME_SCALE")) {
    if (const auto scale = time_scale_named(v)) {
      s.time_scale = *scale;
      // Kept apart from the value, so that a scale given by the user counts even when it equals
      // the default.
      s.time_scale_set = true;
    } else {
      refuse("ZEROBYTE_TIME_SCALE must be a number from 0 to " + std::to_string(static_cast<int>(max_time_scale)) +
             ", not \"" + v + "\"");
    }
  }
  if (const char* v = getenv("HOME")) s.home = v;
  const char* no_color = getenv("NO_COLOR");
  // NO_COLOR set to an empty string counts as unset, and colours stay on.
  s.colours = !(no_color && *no_color);
  // Several results are held at once here, so the function passed in must not reuse one buffer for
  // its answers.
  s.terminal = terminal_kind(getenv("TERM"), charset_of_locale(getenv("LC_ALL"), getenv("LC_CTYPE"), getenv("LANG")));
  return s;
}

double time_scale_for(const Settings& settings, bool any_terminal) {
  // With no scale given, no terminal and no sound file, the result is 0, whatever
  // settings.time_scale holds.
  if (settings.time_scale_set || any_terminal || settings.sound.to == SoundChoice::To::file) {
    return settings.time_scale;
  }
  return 0;
}

}  // namespace zb
