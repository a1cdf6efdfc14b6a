#pragma once
// A whole session in-process: scripted keys on a virtual clock, the in-memory screen
// with a display that keeps the frames a person would have seen, silent tones, and the
// real file layer on a fresh temporary directory.

#include <sys/types.h>

#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "console/audio.h"
#include "console/console.h"
#include "console/host_fs.h"
#include "session/session.h"
#include "support/scripted_keys.h"

namespace zb::test {

/// A fresh directory under the system's temporary directory, removed afterwards.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  void write(const std::string& name, const std::string& bytes) const;
  /// Size of the named file, or -1 when it does not exist.
  off_t size(const std::string& name) const;
  /// Names in the directory, sorted.
  std::vector<std::string> names() const;

 private:
  std::filesystem::path path_;
};

/// Keeps a copy of the model at every urgent present (before each wait, pause and end):
/// these are the frames a person certainly saw.
class FrameRecorder final : public Display {
 public:
  void present(const TextScreen& screen, bool urgent) override;
  void bell() override { ++bells; }
  void write_plain(std::string_view text) override { plain += text; }

  std::vector<TextScreen> frames;
  int bells = 0;
  std::string plain;
};

class StringOutput final : public PlainOutput {
 public:
  void write(std::string_view text) override { text_ += text; }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

struct SessionHarness {
  /// `tail`: the raw command tail ("" for the prompt path).
  explicit SessionHarness(std::string tail, Program::Streams streams = {});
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
  ScriptedKeys keys{&clock};
  RecordingSink sink;  // the speaker's timeline
  std::unique_ptr<Tones> tones;
  std::unique_ptr<HostFs> host;
  std::unique_ptr<Files> files;
  StringOutput out;
  std::unique_ptr<Program> program;
  std::unique_ptr<Keyboard> keyboard;
  std::unique_ptr<Console> console;
  std::unique_ptr<Session> session;
};

/// Row `row` of `screen` with trailing blanks removed.
std::string trimmed_row(const TextScreen& screen, int row);

/// A DIR line for NAME.EXT: name padded to 8, a blank, extension padded to 3, then
/// the size, date and time columns.
std::string dir_line(std::string_view name, std::string_view ext);

}  // namespace zb::test
