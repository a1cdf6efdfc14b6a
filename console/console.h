#pragma once
// The services the session works with, gathered in one place.

#include <string>

#include "console/clock.h"
#include "console/failure.h"
#include "console/files.h"
#include "console/keyboard.h"
#include "console/program.h"
#include "console/text_screen.h"
#include "console/tones.h"

namespace zb {

struct Console {
  ErrorTrap& trap;
  TextScreen& screen;
  Keyboard& keyboard;
  Files& files;
  Tones& tones;
  Program& program;
  Clock& clock;
  double time_scale = 1.0;
  std::string phone = "(555)555-0199";
};

}  // namespace zb
