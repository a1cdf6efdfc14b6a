// The program's entry: the settings and the command line, then the real platform or the
// one that only looks, handed to the one assembly of the session.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "assembly.h"
#include "command_line.h"
#include "console/cp437.h"
#include "console/paced_keys.h"
#include "dry_run/dry_run.h"
#include "host/common/fd_output.h"
#include "host/common/messages.h"
#include "host/common/real_clock.h"
#include "host/files/drive_map.h"
#include "host/files/host_fs.h"
#include "host/sound/sinks.h"
#include "host/terminal/paced_display.h"
#include "host/terminal/plain_display.h"
#include "host/terminal/process.h"
#include "host/terminal/terminal_device.h"
#include "host/terminal/terminal_keys.h"
#include "settings.h"

namespace zb {

namespace {

int refused(const std::string& why) {
  write_message(why);
  return 2;
}

// Where a run stands before anything is shown: the listing's name, where the keys come
// from, the drives over the working directory held from here on.
struct Start {
  std::string raw_tail;  // the listing's name in code page 437
  KeysFrom keys_from;
  bool listing_on_stdin;
  DriveMap drives;
};

std::optional<Start> take_start(const CommandLine& command, Settings& settings, std::string& error) {
  // "-" is standard input, as to every Linux tool that reads a file; the keys are then
  // the terminal's. A terminal on standard input holds keys, not a listing.
  const bool listing_on_stdin = command.listing == "-";
  if (listing_on_stdin && system_calls().isatty(STDIN_FILENO)) {
    error = "- reads the listing from standard input, which is a terminal: "
            "pipe the listing in or redirect it (zerobyte - <FILE.LST)";
    return std::nullopt;
  }
  if (listing_on_stdin) settings.session.listing_label = "standard input";
  settings.session.form = command.form;
  // The working directory is held from here on, before the sound file, the listing and
  // the prompt: a directory renamed away and another put in its place later changes
  // nothing of where the entries go or which listing is read.
  auto working_dir = hold_working_directory(system_calls(), error);
  if (!working_dir) return std::nullopt;
  // The command line is UTF-8; the program's texts are code page 437. A longer tail
  // cannot be taken whole as a DOS name, and a cut one would name another file; a path
  // that names a file is taken as it is written, however long.
  std::string raw_tail = utf8_to_cp437(command.listing);
  struct stat listing {};
  if (raw_tail.size() > command_tail_limit &&
      system_calls().fstatat(working_dir->fd(), command.listing.c_str(), &listing, 0) != 0) {
    error = "the listing name is longer than " + std::to_string(command_tail_limit) + " characters";
    return std::nullopt;
  }
  Start start{std::move(raw_tail), listing_on_stdin ? KeysFrom::controlling_terminal : KeysFrom::standard_input,
              listing_on_stdin, DriveMap(settings.drives, std::move(*working_dir))};
  // A working directory on no drive at all (C: moved away from it) could make no entry.
  if (!start.drives.current_directory(start.drives.current_drive())) {
    const std::string& cwd_path = start.drives.working_directory();
    error = "no drive holds the working directory " + cwd_path + "; map one with ZEROBYTE_DRIVES, as in C=/ or D=" +
            cwd_path;
    return std::nullopt;
  }
  return start;
}

// The real run: the terminal drawn on and read from, the sound, the files themselves.
int run_real(const Settings& settings, const Start& start, const std::string& written_tail) {
  // With no terminal at all (cron) no one sees a pause or hears a siren: the run is
  // timed as at scale 0, unless the scale was set or the sound is recorded to a file.
  const double time_scale = time_scale_for(settings, TerminalDevice::any_terminal(start.keys_from));
  // A sound file that cannot be created is refused like a bad setting, before the
  // screen is touched.
  std::string error;
  auto sink = make_sink(settings.sound, time_scale, error);
  if (!sink) return refused(error);

  RealClock clock(time_scale);
  TextScreen screen;
  // The keys outlive the display, which reads the terminal's answers through them.
  std::unique_ptr<KeySource> keys;
  // Declared after the screen, so it is given back (restored) while the screen lives.
  TerminalDevice device(clock, settings.terminal, start.keys_from);
  Program::Streams streams;
  // The console is the terminal the screen is drawn on: a standard stream on another
  // terminal counts as redirected, as a file or a pipe does, for the end's texts.
  streams.output_is_console = device.has_screen() && device.is_stdout();
  streams.input_is_console = device.input_is_console();
  TerminalKeys* keys_with_answers = nullptr;
  if (device.input_fd() >= 0) {
    auto terminal_keys = std::make_unique<TerminalKeys>(device.input_fd(), clock);
    if (streams.input_is_console) keys_with_answers = terminal_keys.get();
    keys = std::move(terminal_keys);
  } else if (start.listing_on_stdin) {
    keys = std::make_unique<NoKeys>();  // no terminal: the run never waits for a key
  } else {
    keys = std::make_unique<RedirectedKeys>(STDIN_FILENO);
  }
  // The listing loop polls once per entry; most polls then cost no system call.
  keys = std::make_unique<PacedKeys>(std::move(keys), clock);
  // The display the terminal's kind calls for; none without a terminal to draw on, the
  // keys' terminal (if any) still in raw mode.
  const bool dumb = device.kind().type == TerminalType::dumb;
  std::unique_ptr<TerminalDisplay> display;
  if (device.has_screen() && dumb) {
    display = std::make_unique<PlainDisplay>(device);
  } else if (device.has_screen()) {
    auto paced = std::make_unique<PacedDisplay>(device, render_style(device.kind(), settings.colours), keys_with_answers);
    paced->add_modes(key_modes_setup, key_modes_teardown);
    display = std::move(paced);
  }
  if (device.take(dumb) && display) {
    display->start();
    screen.attach(display.get());
  }
  HostFs host(start.drives, system_calls(), settings.home);
  // The sound file being recorded: no entry cuts it, and no listing is read from it.
  std::optional<HostFile> guarded;
  if (sink->descriptor() >= 0) guarded = HostFile{sink->descriptor()};
  FdOutput out(STDOUT_FILENO, message_text_of(settings.terminal.charset));
  int status = run_assembled(RunParts{start.drives, host, clock, *keys, *sink, screen, out, streams,
                                      guarded, start.raw_tail, written_tail, settings.session},
                             [&] {
                               if (display) display->end();
                               device.give_back();
                             });
  // Sound the file lost is told last. The tone player has stopped for good: every end
  // of the program stops it.
  if (const std::string lost = sink->finish(); !lost.empty()) {
    write_message(lost);
    status = std::max(status, 1);
  }
  return status;
}

}  // namespace

int start_program(int argc, char** argv) {
  prepare_process();
  // The environment is read once, here. A bad setting is refused after the command line
  // has had its say (--help and --version need none), in the locale's character set.
  std::string bad_setting;
  Settings settings = read_settings([](const char* name) { return std::getenv(name); }, bad_setting);
  set_message_text(message_text_of(settings.terminal.charset));
  std::string error;
  const auto command = read_command_line(argc, argv, error);
  if (!command) return refused(error);
  // Help and version print and end without touching the screen.
  if (command->help || command->version) {
    std::fputs(command->help ? usage_text : version_text, stdout);
    return 0;
  }
  if (!bad_setting.empty()) return refused(bad_setting);
  auto start = take_start(*command, settings, error);
  if (!start) return refused(error);
  if (command->dry_run) return run_dry(settings, start->drives, start->raw_tail, command->listing);
  return run_real(settings, *start, command->listing);
}

}  // namespace zb

int main(int argc, char** argv) {
  // Memory that runs out, in a real run or a dry one, ends it with a line and a failed
  // status, the terminal given back on the way out: never an abort.
  try {
    return zb::start_program(argc, argv);
  } catch (const std::bad_alloc&) {
    zb::write_message(std::string(zb::failure::out_of_memory.message));
    return 1;
  }
}
