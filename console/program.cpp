#include "console/program.h"

#include <chrono>
#include <string>

#include "console/clock.h"
#include "console/files.h"
#include "console/key_source.h"
#include "console/text_screen.h"
#include "console/tones.h"

namespace zb {

namespace {
// The end prompt's busy delay of 200 countdowns of 1000 steps, at time scale 1.
constexpr std::chrono::milliseconds end_prompt_delay{400};
constexpr std::uint32_t end_prompt_countdowns = 200;
}  // namespace

Program::Program(ErrorTrap& trap, TextScreen& screen, Files& files, Tones& tones,
                 KeySource& keys, PlainOutput& out, Clock& clock, Streams streams)
    : trap_(trap),
      screen_(screen),
      files_(files),
      tones_(tones),
      keys_(keys),
      out_(out),
      clock_(clock),
      streams_(streams) {}

void Program::write_stdout(std::string_view text) {
  if (streams_.output_is_console) {
    screen_.write_plain(text);
  } else {
    out_.write(text);
  }
}

void Program::write_typed_stdout(std::string_view text) {
  if (!streams_.output_is_console) out_.write_typed(text);
}

void Program::end_program(EndKind kind) {
  const bool broken_off = kind == EndKind::aborted || kind == EndKind::on_break;
  // Closing can fail only for a channel whose data is already lost to us; the end goes
  // on regardless, as every channel is released first.
  try {
    files_.close_all_files();
  } catch (const RaisedFailure&) {
  }
  tones_.stop();
  if ((kind == EndKind::on_break || kind == EndKind::on_failure) && streams_.input_is_console &&
      streams_.output_is_console) {
    write_stdout("\r\nHit any key to return to system");
    paced_loop(clock_, clock_.scaled(end_prompt_delay), end_prompt_countdowns, [](std::uint32_t) { return true; });
    keys_.discard_typeahead();
    keys_.wait();
    write_stdout("\r\n");
  }
  screen_.present(true);
  const bool failed = kind == EndKind::on_failure || trap_.handling_failure();
  throw ProgramEnd{failed ? failed_status : broken_off ? broken_off_status : 0};
}

void Program::report_untrapped_failure(const RaisedFailure& raised) {
  write_stdout("\r\n" + untrapped_failure_text(raised) + "\r\n");
  end_program(EndKind::on_failure);  // which closes every file
}

int Program::run(const std::function<void()>& session) {
  try {
    trap_.run(session, [this](const RaisedFailure& f) { report_untrapped_failure(f); });
    end_program(EndKind::normal);
  } catch (const ProgramEnd& end) {
    return end.status;
  }
}

}  // namespace zb
