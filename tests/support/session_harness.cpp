/*
 * Wires a real session to scripted keys, a virtual clock and recording outputs. The constructor
 * builds each object after those it is handed, and run() passes the session to the program as a
 * callback. What the display recorded meanwhile is what frame_with() searches.
 */
#include "support/session_harness.h"


namespace zb::test {

void FrameRecorder::present(const TextScreen& screen, bool urgent) {
  // Repeated urgent presents of one generation add a single frame; the empty test comes first
  // because back() needs an element.
  if (urgent && (frames.empty() || frames.back().generation() != screen.generation())) {
    frames.push_back(screen);
  }
}

void FrameRecorder::line_finished(const TextScreen& screen, Row row) {
  finished_lines.push_back(trimmed_row(screen, row.value()));
}

SessionHarness::SessionHarness(std::string tail, Program::Streams streams, bool redirected_keys)
    : keys(&clock, redirected_keys) {
  screen.attach(&display);
  tones = std::make_unique<Tones>(clock, sink);
  drives = std::make_unique<DriveMap>(std::vector<DriveRoot>{}, held_directory(dir.path()));
  host = std::make_unique<HostFs>(*drives);
  files = std::make_unique<Files>(*drives, *host);
  program = std::make_unique<Program>(trap, screen, *files, *tones, keys, out, clock, streams);
  keyboard = std::make_unique<Keyboard>(keys, screen, *tones, *program, std::move(tail));
  console = std::make_unique<Console>(
      Console{trap, screen, *keyboard, *files, *tones, *program, clock});
  session = std::make_unique<Session>(*console, options);
}

// Members go in reverse order of declaration, so the session is destroyed before what it was built
// on.
SessionHarness::~SessionHarness() = default;

int SessionHarness::run() {
  return program->run([this] { session->run_session(); });
}

const TextScreen* SessionHarness::frame_with(std::string_view text) const {
  for (const TextScreen& f : display.frames) {
    for (Row r = first_row; r <= last_row; ++r) {
      // The pointer leads into display.frames, so a frame recorded later may invalidate it.
      if (f.row_text(r).find(text) != std::string::npos) return &f;
    }
  }
  return nullptr;
}

std::string trimmed_row(const TextScreen& screen, int row) {
  std::string s = screen.row_text(Row(row));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

}  // namespace zb::test
