#include "dry_run.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "console/console.h"
#include "console/cp437.h"
#include "host/fd_output.h"
#include "host/looking_fs.h"
#include "host/messages.h"
#include "host/plan.h"
#include "host/real_clock.h"
#include "host/sinks.h"
#include "session/session.h"

namespace zb {

namespace {

// No key is ever pressed: a dry run reads no keys, as standard input at its end gives
// none. Nothing waits for one either.
class NoKeys final : public KeySource {
 public:
  bool redirected() const override { return true; }
  std::optional<KeyEvent> poll() override { return std::nullopt; }
  std::optional<KeyEvent> wait() override { return std::nullopt; }
  void discard_typeahead() override {}
  bool take_waiting(std::uint8_t) override { return false; }
  std::string host_spelling(std::string_view typed) const override { return std::string(typed); }
};

// Why the real run would refuse to create the sound file `path`, or "": the file is
// looked at, never opened for writing, made or cut.
std::string sound_file_refusal(const std::string& path, SysCalls& sys) {
  struct stat st {};
  int error = 0;
  if (sys.fstatat(AT_FDCWD, path.c_str(), &st, 0) == 0) {
    if (S_ISDIR(st.st_mode)) {
      error = EISDIR;
    } else if (sys.faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) {
      error = errno;
    }
  } else if (errno != ENOENT) {
    error = errno;
  } else {
    // A new file: its directory must take a name.
    const std::size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    if (sys.faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) != 0) error = errno;
  }
  if (error == 0) return {};
  return "ZEROBYTE_SOUND: cannot create the sound file \"" + path + "\": " + std::strerror(error);
}

}  // namespace

int run_dry(const Settings& settings, const DriveMap& drives, const std::string& raw_tail,
            const std::string& written_tail, const std::string& home) {
  if (settings.sound.starts_with("wav:")) {
    if (const std::string why = sound_file_refusal(settings.sound.substr(4), system_calls()); !why.empty()) {
      write_message(why);
      return 2;
    }
  }
  const auto sink = make_silent_sink();
  // Every pause, tone and the end's waits take no time.
  RealClock clock(0);
  ErrorTrap trap;
  TextScreen screen;  // shown on no display
  NoKeys keys;
  FdOutput plan_out(STDOUT_FILENO);
  Plan plan(plan_out, settings.dates != EntryDates::now);
  Tones tones(clock, *sink);
  LookingFs host(drives, plan, system_calls(), home);
  Files files(drives, host);
  // The plan owns standard output: the texts of the end go to standard error.
  FdOutput out(STDERR_FILENO);
  Program program(trap, screen, files, tones, keys, out, clock, Program::Streams{});
  Keyboard keyboard(keys, screen, tones, program, raw_tail, written_tail);
  Console console{trap, screen, keyboard, files, tones, program, clock, settings.phone, settings.dates};
  Session session(console);
  const int status = program.run([&] { session.run_session(); });
  plan.finish();
  if (const auto line = session.failure_line()) write_message(cp437_name_to_utf8(*line));
  if (const auto line = session.dates_line()) write_message(*line);
  return status;
}

}  // namespace zb
