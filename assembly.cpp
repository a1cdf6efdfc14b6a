#include "assembly.h"

#include "console/cp437.h"
#include "host/common/messages.h"

namespace zb {

int run_assembled(RunParts parts, const std::function<void()>& ended) {
  ErrorTrap trap;
  Tones tones(parts.clock, parts.sound);
  Files files(parts.drives, parts.host, parts.witness);
  if (parts.guarded) files.guard(*parts.guarded);
  Program program(trap, parts.screen, files, tones, parts.keys, parts.out, parts.clock, parts.streams);
  Keyboard keyboard(parts.keys, parts.screen, tones, program, parts.raw_tail, parts.written_tail);
  Console console{trap, parts.screen, keyboard, files, tones, program, parts.clock};
  Session session(console, parts.options);
  const int status = program.run([&] { session.run_session(); });
  // Whatever the program says on standard error comes after the terminal is given back,
  // and says what failed first: scripts and cron see it, the screens are gone.
  ended();
  if (const auto line = session.failure_line()) write_message(cp437_name_to_utf8(*line));
  // A run broken off looks complete to its caller: the line says where it stopped.
  if (status == broken_off_status) write_message(cp437_name_to_utf8(session.broken_off_line()));
  for (const std::string& line : session.dates_lines()) write_message(line);
  for (const std::string& line : session.passed_over_lines()) write_message(line);
  return status;
}

}  // namespace zb
