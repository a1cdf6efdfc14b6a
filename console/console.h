#pragma once
// The services the session works with, gathered in one place.

#include <string>
#include <string_view>

#include "console/clock.h"
#include "console/failure.h"
#include "console/files.h"
#include "console/keyboard.h"
#include "console/program.h"
#include "console/text_screen.h"
#include "console/tones.h"

namespace zb {

/// The footer's telephone number unless ZEROBYTE_PHONE gives another.
inline constexpr std::string_view default_phone = "(555)555-0199";

/// The time each entry's file gets: the moment it is made, or the date and time of its
/// DIR line, read in the order the listing's dates allow, or with day, month and year in
/// the given order.
enum class EntryDates { now, listing, listing_mdy, listing_dmy, listing_ymd };

struct Console {
  ErrorTrap& trap;
  TextScreen& screen;
  Keyboard& keyboard;
  Files& files;
  Tones& tones;
  Program& program;
  Clock& clock;
  std::string phone{default_phone};
  EntryDates dates = EntryDates::now;
};

}  // namespace zb
