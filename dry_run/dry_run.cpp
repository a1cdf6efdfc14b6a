#include "dry_run/dry_run.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "console/console.h"
#include "console/cp437.h"
#include "host/common/fd_output.h"
#include "dry_run/looking_fs.h"
#include "host/common/messages.h"
#include "dry_run/plan.h"
#include "host/common/real_clock.h"
#include "host/sound/sinks.h"
#include "session/session.h"

namespace zb {

int run_dry(const Settings& settings, const DriveMap& drives, const std::string& raw_tail,
            const std::string& written_tail, const std::string& home) {
  // The sound file is looked at as the real run would open it, and never written.
  std::string sound_file;
  if (settings.sound.starts_with("wav:")) {
    sound_file = settings.sound.substr(4);
    if (const std::string why = wav_file_refusal(sound_file); !why.empty()) {
      write_message("ZEROBYTE_SOUND: " + why);
      return 2;
    }
  }
  const auto sink = make_silent_sink();
  // Every pause, tone and the end's waits take no time.
  RealClock clock(0);
  ErrorTrap trap;
  TextScreen screen;  // shown on no display
  NoKeys keys;  // a dry run reads no keys, and nothing waits for one
  FdOutput plan_out(STDOUT_FILENO);
  Plan plan(plan_out, message_text_of_environment(), settings.session.dates != EntryDates::now);
  Tones tones(clock, *sink);
  LookingFs host(drives, plan, system_calls(), home);
  Files files(drives, host);
  // The sound file is one no entry may cut, as in the real run: an existing one, or the
  // one the real run makes before the first entry, there from then on.
  const int sound_fd = sound_file.empty()
                           ? -1
                           : system_calls().openat(AT_FDCWD, sound_file.c_str(), O_PATH | O_CLOEXEC);
  if (sound_fd >= 0) {
    files.guard(HostFile{sound_fd});
  } else if (!sound_file.empty() && errno == ENOENT) {
    if (const int made = host.made_before_the_entries(sound_file); made != -1) files.guard(HostFile{made});
  }
  // The plan owns standard output: the texts of the end go to standard error.
  FdOutput out(STDERR_FILENO);
  Program program(trap, screen, files, tones, keys, out, clock, Program::Streams{});
  Keyboard keyboard(keys, screen, tones, program, raw_tail, written_tail);
  Console console{trap, screen, keyboard, files, tones, program, clock};
  Session session(console, settings.session);
  const int status = program.run([&] { session.run_session(); });
  plan.finish();
  if (sound_fd >= 0) system_calls().close(sound_fd);
  if (const auto line = session.failure_line()) write_message(cp437_name_to_utf8(*line));
  for (const std::string& line : session.dates_lines()) write_message(line);
  for (const std::string& line : session.passed_over_lines()) write_message(line);
  return status;
}

}  // namespace zb
