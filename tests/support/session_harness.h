#pragma once
// A whole session in-process: scripted keys on a virtual clock, the in-memory screen
// with a display that keeps the frames a person would have seen, silent tones, and the
// real file layer on a fresh temporary directory.

#include <memory>
#include <string>
#include <vector>

#include "console/console.h"
#include "host/files/drive_map.h"
#include "host/files/host_fs.h"
#include "session/session.h"
#include "support/listings.h"
#include "support/recording_sink.h"
#include "support/scripted_keys.h"
#include "support/temp_dir.h"
#include "support/virtual_clock.h"

namespace zb::test {

/// Keeps a copy of the model at every urgent present (before each wait, pause and end):
/// these are the frames a person certainly saw.
class FrameRecorder final : public Display {
 public:
  void present(const TextScreen& screen, bool urgent) override;
  void line_finished(const TextScreen& screen, Row row) override;
  void bell() override { ++bells; }
  void write_plain(std::string_view text) override { plain += text; }

  std::vector<TextScreen> frames;
  /// Every row as the cursor left it, trailing blanks removed: a line shown and cleared
  /// at once, which no frame holds, is here too.
  std::vector<std::string> finished_lines;
  int bells = 0;
  std::string plain;
};

class StringOutput final : public PlainOutput {
 public:
  void write(std::string_view text) override { text_ += text; }
  /// Typed text as it was typed: the host's spelling is FdOutput's, tested there.
  void write_typed(std::string_view text) override { text_ += text; }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

struct SessionHarness {
  /// `tail`: the raw command tail ("" for the prompt path). `redirected_keys`: the key
  /// script stands for the bytes of a redirected standard input.
  explicit SessionHarness(std::string tail, Program::Streams streams = {}, bool redirected_keys = false);
  ~SessionHarness();

  /// Runs the session to its end; returns the exit status.
  int run();

  /// The first recorded frame whose rows hold `text`; nullptr when none does.
  const TextScreen* frame_with(std::string_view text) const;

  TempDir dir;
  VirtualClock clock;
  ErrorTrap trap;
  TextScreen screen;
  FrameRecorder display;
  ScriptedKeys keys;
  RecordingSink sink;  // the speaker's timeline
  std::unique_ptr<Tones> tones;
  std::unique_ptr<DriveMap> drives;
  std::unique_ptr<HostFs> host;
  std::unique_ptr<Files> files;
  StringOutput out;
  std::unique_ptr<Program> program;
  std::unique_ptr<Keyboard> keyboard;
  std::unique_ptr<Console> console;
  SessionOptions options;  // as the operator chose them, before run()
  std::unique_ptr<Session> session;
};

/// Row `row` of `screen` with trailing blanks removed.
std::string trimmed_row(const TextScreen& screen, int row);

}  // namespace zb::test
