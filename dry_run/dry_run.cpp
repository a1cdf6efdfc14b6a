#include "dry_run/dry_run.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "assembly.h"
#include "dry_run/looking_fs.h"
#include "dry_run/plan.h"
#include "host/common/fd_output.h"
#include "host/common/messages.h"
#include "host/common/real_clock.h"
#include "host/sound/sinks.h"

namespace zb {

int run_dry(const Settings& settings, const DriveMap& drives, const std::string& raw_tail,
            const std::string& written_tail) {
  // The sound file is looked at as the real run would open it, and never written.
  const bool records = settings.sound.to == SoundChoice::To::file;
  const std::string& sound_file = settings.sound.file;
  if (records) {
    if (const std::string why = wav_file_refusal(sound_file); !why.empty()) {
      write_message("ZEROBYTE_SOUND: " + why);
      return 2;
    }
  }
  const auto silence = make_silent_sink();
  RealClock clock(0);  // every pause, tone and the end's waits take no time
  TextScreen screen;   // shown on no display
  NoKeys keys;         // a dry run reads no keys, and nothing waits for one
  const MessageText form = message_text_of(settings.terminal.charset);
  FdOutput plan_out(STDOUT_FILENO, form);
  Plan plan(plan_out, form, settings.session.dates != EntryDates::now);
  LookingFs host(drives, plan, system_calls(), settings.home);
  // The sound file is one no entry may cut, as in the real run: an existing one, or the
  // one the real run makes before the first entry, there from then on.
  const int sound_fd = records ? system_calls().openat(AT_FDCWD, sound_file.c_str(), O_PATH | O_CLOEXEC) : -1;
  std::optional<HostFile> guarded;
  if (sound_fd >= 0) {
    guarded = HostFile{sound_fd};
  } else if (records && errno == ENOENT) {
    if (const int made = host.made_before_the_entries(sound_file); made != -1) guarded = HostFile{made};
  }
  // The plan owns standard output: the texts of the end go to standard error.
  FdOutput out(STDERR_FILENO, form);
  const int status = run_assembled(
      RunParts{drives, host, clock, keys, *silence, screen, out, Program::Streams{}, guarded, raw_tail, written_tail,
               settings.session, &plan},
      [&] {
        plan.finish();
        if (sound_fd >= 0) system_calls().close(sound_fd);
      });
  return status;
}

}  // namespace zb
