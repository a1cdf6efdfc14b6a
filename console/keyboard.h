#pragma once
// Keyboard and command tail: poll_key, read_line and command_tail.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/host_files.h"
#include "console/clock.h"
#include "console/files.h"
#include "console/key_source.h"

namespace zb {

class TextScreen;
class Tones;
class Program;

/// The longest command tail the program takes (a longer raw tail is cut to this).
inline constexpr std::size_t command_tail_limit = 126;

/// The command tail as the program sees it: the raw tail's first 126 bytes up to a CR,
/// leading blanks (32 only) dropped, a to z in capitals, ended at a byte 0.
std::string command_tail_from(std::string_view raw_tail);

class Keyboard {
 public:
  /// `raw_tail`: the command tail in code page 437, before command_tail's rules;
  /// `written_tail`: the same as the host gave it, the command line's arguments joined
  /// with single blanks.
  Keyboard(KeySource& keys, TextScreen& screen, Tones& tones, Program& program,
           std::string raw_tail, std::string written_tail = {});

  /// Never waits. Empty text: no key (or a discarded one); one byte: a character code;
  /// two bytes: 0 and an extended code. A break event is skipped.
  std::string poll_key();
  /// Edits one line at the screen's cursor and returns it at Enter. A break writes
  /// "*Break*" and ends the program (end_program(on_break)); it does not return.
  /// A redirected input that ends before Enter raises failure 62.
  std::string read_line();
  /// The same text on every call.
  const std::string& command_tail() const { return tail_; }
  /// The command tail as the user wrote it, in the host's spelling.
  WrittenName written_tail() const { return {written_tail_, false}; }
  /// A line that read_line returned as the user wrote it, in the host's spelling.
  WrittenName written_line(std::string_view line) const { return {keys_.host_spelling(line), true}; }

 private:
  KeySource& keys_;
  TextScreen& screen_;
  Tones& tones_;
  Program& program_;
  std::string tail_;
  std::string written_tail_;
};

/// Watches the read of a listing line for a key once the read has lasted `after`: a key
/// waiting then, or pressed later, gives the line up, taken as poll_key takes it, so
/// that the run can be aborted as for a key between lines.
class KeyWatch final : public LineWatch {
 public:
  KeyWatch(Keyboard& keyboard, const Clock& clock, Clock::duration after = std::chrono::seconds(1))
      : keyboard_(keyboard), clock_(clock), after_(after) {}
  void line_begins() override { since_ = clock_.coarse_now(); }
  bool give_up() override {
    return clock_.coarse_now() - since_ >= after_ && !keyboard_.poll_key().empty();
  }

 private:
  Keyboard& keyboard_;
  const Clock& clock_;
  Clock::duration after_;
  Clock::duration since_{};
};

}  // namespace zb
