#pragma once
// The services the session works with, gathered in one place.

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
};

}  // namespace zb
