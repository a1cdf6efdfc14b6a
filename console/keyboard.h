#pragma once
// Keyboard and command tail: poll_key, read_line and command_tail.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "console/key_source.h"
#include "console/names.h"

namespace zb {

class TextScreen;
class Tones;
class Program;

/// The longest command tail the program takes (a longer raw tail is cut to this).
inline constexpr std::size_t command_tail_limit = 126;

/// The command tail as the program sees it: the raw tail's first 126 bytes up to a CR,
/// leading blanks (32 only) dropped, a to z in capitals, ended at a byte 0.
std::string command_tail_from(std::string_view raw_tail);

/// A line typed at read_line: as the machine reads it (code page 437), and as the user
/// wrote it in the host's spelling: the bytes of a redirected input as they came, a
/// terminal's characters in UTF-8.
struct TypedLine {
  std::string text;
  WrittenName written;
};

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
  /// poll_key for a caller that asks only whether a key was pressed: true when poll_key
  /// would have given text, the key taken as poll_key takes it.
  bool key_pressed();
  /// Edits one line at the screen's cursor and returns it at Enter, with its host
  /// spelling. A break writes "*Break*" and ends the program (end_program(on_break)); it
  /// does not return. A redirected input that ends before Enter raises failure 62.
  TypedLine read_line();
  /// The same text on every call.
  const std::string& command_tail() const { return tail_; }
  /// The command tail as the user wrote it, in the host's spelling.
  WrittenName written_tail() const { return {written_tail_, false}; }

 private:
  // The next key that poll_key gives text for, if one can be had at once: breaks are
  // skipped, a discarded key is taken and gives none.
  std::optional<KeyEvent> next_key();
  // next_key once the screen is presented and keys may still come.
  std::optional<KeyEvent> polled_key();

  KeySource& keys_;
  TextScreen& screen_;
  Tones& tones_;
  Program& program_;
  std::string tail_;
  std::string written_tail_;
  bool keys_ended_ = false;  // no key can come any more: polls ask nothing
};

}  // namespace zb
