#pragma once
// The program put together once, for the real run and the dry run alike: the machine's
// services over the parts that the run hands in (the host's files, the keys, the screen
// and what it is shown on, the sound, the clock, the end's output), the session run on
// them, and the lines on standard error that its end calls for.

#include <functional>
#include <optional>
#include <string>

#include "console/console.h"
#include "host/files/drive_map.h"
#include "session/session.h"

namespace zb {

/// What differs between the real run and the dry run.
struct RunParts {
  const DriveMap& drives;
  HostFiles& host;
  Clock& clock;
  KeySource& keys;
  AudioSink& sound;
  /// The screen: attached to a display, or shown nowhere.
  TextScreen& screen;
  /// The texts of the end ("*Break*", an untrapped failure, the end prompt).
  PlainOutput& out;
  Program::Streams streams;
  /// A file no entry may cut and no listing be read from (the sound file), if any.
  std::optional<HostFile> guarded;
  /// The listing's name as the command tail holds it: code page 437, and as written.
  std::string raw_tail;
  std::string written_tail;
  SessionOptions options;
  /// What the channels tell beside the host (the dry run's plan), if anything.
  ChannelWitness* witness = nullptr;
};

/// Runs the session on `parts` and returns the exit status. `ended` runs once the session
/// is over, before anything is said: the terminal given back, the plan finished. Then
/// the lines on standard error, the failure first: where a failure stopped the run,
/// where the operator broke it off, the dates the entries did not get, the lines passed
/// over.
int run_assembled(RunParts parts, const std::function<void()>& ended);

}  // namespace zb
