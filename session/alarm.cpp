// The unhappy endings: an abort, and the alarm and explanation after a failure.
#include <chrono>

#include "session/session.h"

namespace zb {

namespace {
// The explanation screen's 20000 polls last about this long at time scale 1.
constexpr std::chrono::seconds explain_wait{12};
constexpr std::uint32_t explain_polls = 20000;
}  // namespace

void Session::abort_session() {
  TextScreen& s = c_.screen;
  empty_line();
  s.set_colour(Colour::light_red, Colour::black);
  s.print_text("You have aborted this session!", End::end_line);
  empty_line();
  s.set_colour(Colour::bright_white, Colour::black);
  pause();
  s.print_text("Returning to DOS.", End::end_line);
  empty_line();
  finish_session();
}

void Session::red_alert() {
  TextScreen& s = c_.screen;
  s.set_colour(Colour::light_red, Colour::black);
  empty_line();
  s.print_text("   RED ALERT!!!   RED ALERT!!!   RED ALERT!!!   RED ALERT!!!   RED ALERT!!!",
               End::end_line);
  empty_line();
  s.set_colour(Colour::bright_white, Colour::black);
  s.print_text("   It is highly illogical that you would input a bad filename or path name.",
               End::end_line);
  empty_line();
  s.print_text("Hit [Enter] to continue.", End::end_line);
  for (int i = 0; i < 5; ++i) {
    if (i > 0) pause();
    siren();  // leaves for explain_error when a key comes
  }
  explain_error();
}

void Session::explain_error() {
  TextScreen& s = c_.screen;
  empty_line();
  s.set_colour(Colour::light_red, Colour::black);
  s.print_text("THERE WAS AN ERROR...", End::end_line);
  s.set_colour(Colour::bright_white, Colour::black);
  empty_line();
  s.print_text("One of the following happened...", End::end_line);
  pause();
  empty_line();
  s.print_text("1.> You gave an incorrect PATH or FILENAME.", End::end_line);
  pause();
  empty_line();
  s.print_text("2.> You did not properly edit the DIR listing.", End::end_line);
  pause();
  empty_line();
  s.print_text("3.> Magnetic interference from a hostile alien.", End::end_line);
  pause();
  empty_line();
  s.print_text("The last line from the input file read '" + work_name_ + "'", End::end_line);
  empty_line();
  s.print_text("Hit [Enter] to continue", End::end_line);

  s.present(true);
  Pacer pacer(c_.clock, c_.clock.scaled(explain_wait), explain_polls);
  for (float counter = 1; counter <= static_cast<float>(explain_polls); counter += 1) {
    if (!c_.keyboard.poll_key().empty()) break;
    pacer.after_step(static_cast<std::uint32_t>(counter));
  }
  finish_session();
}

}  // namespace zb
