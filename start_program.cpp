// The program's entry: settings, the real platform, then the session.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "console/console.h"
#include "console/paced_keys.h"
#include "dry_run/dry_run.h"
#include "host/common/fd_output.h"
#include "host/files/drive_map.h"
#include "host/files/host_fs.h"
#include "host/common/messages.h"
#include "host/terminal/process.h"
#include "console/cp437.h"
#include "host/common/real_clock.h"
#include "host/sound/sinks.h"
#include "host/terminal/paced_display.h"
#include "host/terminal/plain_display.h"
#include "host/terminal/terminal_device.h"
#include "host/terminal/terminal_keys.h"
#include "session/session.h"
#include "command_line.h"
#include "settings.h"

namespace zb {

constexpr const char* usage_text =
    "Usage: zerobyte [OPTION]... [--] [LISTING]\n"
    "Creates a file of length zero in the current directory for every line of LISTING,\n"
    "an edited DIR listing (columns 1-8 the name, 10-12 the extension), showing each\n"
    "name on an 80x25 colour screen. Without LISTING it asks for the listing's name.\n"
    "The words of LISTING are joined with single blanks. With LISTING -, the listing\n"
    "is read from standard input, and the keys from the terminal, if any (./- names a\n"
    "file called -).\n"
    "\n"
    "Options (anywhere before --, which ends them):\n"
    "  -f, --form=FORM  how LISTING's lines are read: edited (the default: every\n"
    "                 line an entry by DIR's columns), or as a program printed it,\n"
    "                 the lines that name no file passed over: dir (DIR, mdir),\n"
    "                 bare (dir /b, ls -1), windows (the Windows prompt's dir and\n"
    "                 dir /x), bbs (FILES.BBS), auto (decided from its lines):\n"
    "                 dir > list.txt in DOS, then zerobyte --form dir list.txt\n"
    "  -n, --dry-run  change nothing: print on standard output what each line of\n"
    "                 LISTING would do (make, cut, empty, device, skip) and the totals\n"
    "  -h, --help     this text\n"
    "      --version  the version and the licence\n"
    "\n"
    "Settings (environment variables):\n"
    "  ZEROBYTE_DRIVES      more DOS drives, or C: moved: D=/srv/cdrom,A=/mnt/floppy\n"
    "                       (default: C: is /)\n"
    "  ZEROBYTE_PHONE       the footer's telephone number, (123)456-7890\n"
    "                       (default (555)555-0199)\n"
    "  ZEROBYTE_SOUND       auto, none or wav:PATH (default auto: the sound card if any)\n"
    "  ZEROBYTE_DATES       now, or listing: each file's time from its DIR line's date\n"
    "                       and time, in the order the listing's dates show (listing:mdy,\n"
    "                       listing:dmy, listing:ymd to choose it) (default now)\n"
    "  ZEROBYTE_TIME_SCALE  multiplies every real-time wait, from 0 (none) to 1000\n"
    "                       (default 1; 0 when there is no terminal at all)\n"
    "  NO_COLOR             set and not empty: no colours (bright ones bold)\n"
    "\n"
    "Exit status: 0 completed (a dry run: would complete);\n"
    "             1 a file operation failed (the line on standard error says which);\n"
    "             2 a bad setting or command line, nothing done;\n"
    "             3 broken off by the operator (a key during processing, an empty\n"
    "               name or Ctrl-C at the prompt): the files made so far stay.\n";

constexpr const char* version_text =
    "zerobyte " ZEROBYTE_VERSION "\n"
    "Copyright (C) 2026 zerobyte maintainers\n"
    "License MIT: <https://opensource.org/licenses/MIT>.\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";

int start_program(int argc, char** argv) {
  prepare_process();
  std::string error;
  const auto command = read_command_line(argc, argv, error);
  if (!command) {
    write_message(error);
    return 2;
  }
  // Help and version print and end without touching the screen.
  if (command->help) {
    std::fputs(usage_text, stdout);
    return 0;
  }
  if (command->version) {
    std::fputs(version_text, stdout);
    return 0;
  }
  auto settings = read_settings([](const char* n) { return std::getenv(n); }, error);
  if (!settings) {
    write_message(error);
    return 2;
  }
  // "-" is standard input, as to every Linux tool that reads a file; the keys are then
  // the terminal's. A terminal on standard input holds keys, not a listing.
  const bool listing_on_stdin = command->listing == "-";
  if (listing_on_stdin) {
    if (system_calls().isatty(STDIN_FILENO)) {
      write_message("- reads the listing from standard input, which is a terminal: "
                    "pipe the listing in or redirect it (zerobyte - <FILE.LST)");
      return 2;
    }
    settings->session.listing_label = "standard input";
  }
  const KeysFrom keys_from = listing_on_stdin ? KeysFrom::controlling_terminal : KeysFrom::standard_input;
  // The working directory is held from here on, before the sound file, the listing and
  // the prompt: a directory renamed away and another put in its place later changes
  // nothing of where the entries go or which listing is read.
  auto working_dir = hold_working_directory(system_calls(), error);
  if (!working_dir) {
    write_message(error);
    return 2;
  }
  // The listing's name as the user wrote it: the arguments after the options.
  const std::string& written_tail = command->listing;
  // The command line is UTF-8; the program's texts are code page 437.
  const std::string raw_tail = utf8_to_cp437(written_tail);
  // A longer tail cannot be taken whole as a DOS name, and a cut one would name another
  // file; a path that names a file is taken as it is written, however long.
  struct stat listing {};
  if (raw_tail.size() > command_tail_limit &&
      system_calls().fstatat(working_dir->fd(), written_tail.c_str(), &listing, 0) != 0) {
    write_message("the listing name is longer than " + std::to_string(command_tail_limit) + " characters");
    return 2;
  }
  DriveMap drives(settings->drives, std::move(*working_dir));
  // A working directory on no drive at all (C: moved away from it) could make no entry.
  if (!drives.current_directory(drives.current_drive())) {
    const std::string& cwd_path = drives.working_directory();
    write_message("no drive holds the working directory " + cwd_path +
                  "; map one with ZEROBYTE_DRIVES, as in C=/ or D=" + cwd_path);
    return 2;
  }
  settings->session.form = command->form;
  const char* home = std::getenv("HOME");
  if (command->dry_run) return run_dry(*settings, drives, raw_tail, written_tail, home ? home : "");

  // With no terminal at all (cron) no one sees a pause or hears a siren: the run is
  // timed as at scale 0, unless the scale was set or the sound is recorded to a file.
  const double time_scale = time_scale_for(*settings, TerminalDevice::any_terminal(keys_from));
  // A sound file that cannot be created is refused like a bad setting, before the
  // screen is touched.
  auto sink = make_sink(settings->sound, time_scale, error);
  if (!sink) {
    write_message(error);
    return 2;
  }

  RealClock clock(time_scale);
  ErrorTrap trap;
  TextScreen screen;
  // The keys outlive the display, which reads the terminal's answers through them.
  std::unique_ptr<KeySource> keys;
  // Declared after the screen, so it is given back (restored) while the screen lives.
  TerminalDevice device(clock, keys_from);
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
  } else if (listing_on_stdin) {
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
    auto paced = std::make_unique<PacedDisplay>(device, render_style(device.kind(), std::getenv("NO_COLOR")),
                                                keys_with_answers);
    paced->add_modes(key_modes_setup, key_modes_teardown);
    display = std::move(paced);
  }
  if (device.take(dumb) && display) {
    display->start();
    screen.attach(display.get());
  }
  Tones tones(clock, *sink);
  HostFs host(drives, system_calls(), home ? home : "");
  Files files(drives, host);
  // The sound file being recorded: no entry cuts it, and no listing is read from it.
  if (sink->descriptor() >= 0) files.guard(HostFile{sink->descriptor()});
  FdOutput out(STDOUT_FILENO);
  Program program(trap, screen, files, tones, *keys, out, clock, streams);
  Keyboard keyboard(*keys, screen, tones, program, raw_tail, written_tail);
  Console console{trap, screen, keyboard, files, tones, program, clock};
  Session session(console, settings->session);
  int status = program.run([&] { session.run_session(); });
  // Whatever the program says on standard error comes after the terminal is given back,
  // and says what failed first: scripts and cron see it, the screens are gone.
  if (display) display->end();
  device.give_back();
  if (const auto line = session.failure_line()) write_message(cp437_name_to_utf8(*line));
  // A run broken off looks complete to its caller: the line says where it stopped.
  if (status == broken_off_status) write_message(cp437_name_to_utf8(session.broken_off_line()));
  for (const std::string& line : session.dates_lines()) write_message(line);
  for (const std::string& line : session.passed_over_lines()) write_message(line);
  // Sound the file lost is told last. The tone player has stopped for good: every end
  // of the program stops it.
  if (const std::string lost = sink->finish(); !lost.empty()) {
    write_message(lost);
    status = std::max(status, 1);
  }
  return status;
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
