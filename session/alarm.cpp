// The unhappy endings: an abort, and the alarm and explanation after a failure.
#include <array>
#include <chrono>
#include <string_view>

#include "session/session.h"

namespace zb {

namespace {
// The explanation screen's 20000 polls last about this long at time scale 1.
constexpr std::chrono::seconds explain_wait{12};
constexpr std::uint32_t explain_polls = 20000;

// What may have gone wrong, in the order the explanation gives them.
constexpr std::array<std::string_view, 3> causes{
    "1.> You gave an incorrect PATH or FILENAME.",
    "2.> You did not properly edit the DIR listing.",
    "3.> Magnetic interference from a hostile alien.",
};
}  // namespace

void Session::abort_session() {
  TextScreen& s = c_.screen;
  s.end_begins();
  empty_line();
  s.set_colour(Colour::light_red, Colour::black);
  s.print_text("You have aborted this session!", End::end_line);
  empty_line();
  s.set_colour(Colour::bright_white, Colour::black);
  pause();
  s.print_text("Returning to DOS.", End::end_line);
  empty_line();
  finish_session(EndKind::aborted);
}

void Session::red_alert() {
  note_form_hint();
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
  // Five sirens with a pause between them; a key goes straight to the explanation.
  for (int i = 0; i < 5; ++i) {
    if (i > 0) pause();
    if (siren()) break;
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
  for (const std::string_view cause : causes) {
    empty_line();
    s.print_text(cause, End::end_line);
    pause();
  }
  empty_line();
  s.print_text("The last line from the input file read '" + std::string(work_name_) + "'", End::end_line);
  empty_line();
  s.print_text("Hit [Enter] to continue", End::end_line);

  s.present(true);
  // Polled until a key comes or the wait is over.
  paced_loop(c_.clock, c_.clock.scaled(explain_wait), explain_polls,
             [this](std::uint32_t) { return c_.keyboard.poll_key().empty(); });
  finish_session();
}

}  // namespace zb
