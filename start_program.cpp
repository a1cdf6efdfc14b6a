// The program's entry: settings, the real platform, then the session.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "console/audio.h"
#include "console/clock.h"
#include "console/console.h"
#include "console/host_fs.h"
#include "console/settings.h"
#include "session/session.h"

namespace zb {
namespace {
// Until the terminal's keyboard is wired in: no keys at all.
class NoKeys final : public KeySource {
 public:
  bool redirected() const override { return false; }
  std::optional<KeyEvent> poll() override { return std::nullopt; }
  std::optional<KeyEvent> wait() override { return std::nullopt; }
  void discard_typeahead() override {}
};
}  // namespace

int start_program(int argc, char** argv) {
  std::string error;
  auto settings = read_settings([](const char* n) { return std::getenv(n); }, error);
  if (!settings) {
    std::fprintf(stderr, "zerobyte: %s\n", error.c_str());
    return 2;
  }
  std::string raw_tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) raw_tail += ' ';
    raw_tail += argv[i];
  }
  char* cwd = getcwd(nullptr, 0);
  std::string working_dir = cwd ? cwd : "/";
  std::free(cwd);

  RealClock clock;
  ErrorTrap trap;
  TextScreen screen;
  NoKeys keys;
  auto sink = make_silent_sink();
  Tones tones(clock, *sink, settings->time_scale);
  HostFs host(settings->drives, working_dir);
  Files files(host);
  FdOutput out(STDOUT_FILENO);
  Program program(trap, screen, files, tones, keys, out, clock, settings->time_scale, {});
  Keyboard keyboard(keys, screen, tones, program, raw_tail);
  Console console{trap, screen, keyboard, files, tones, program, clock, settings->time_scale,
                  settings->phone};
  Session session(console);
  return program.run([&] { session.run_session(); });
}

}  // namespace zb

int main(int argc, char** argv) { return zb::start_program(argc, argv); }
