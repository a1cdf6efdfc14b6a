#pragma once
// Key events in typing order, from a terminal, a redirected standard input or a script.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zb {

/// One key press as the PC keyboard reports it. A character key has ch != 0; an
/// extended key has ch == 0 and its extended code in ext. The break key (Ctrl-Break)
/// is its own event with neither code.
struct KeyEvent {
  std::uint8_t ch = 0;
  std::uint8_t ext = 0;
  bool is_break = false;
  bool operator==(const KeyEvent&) const = default;
  static KeyEvent character(std::uint8_t c) { return {c, 0, false}; }
  static KeyEvent extended(std::uint8_t code) { return {0, code, false}; }
  static KeyEvent break_key() { return {0, 0, true}; }
};

class KeySource {
 public:
  virtual ~KeySource() = default;
  /// True when the events are the bytes of a redirected standard input (a file or a
  /// pipe), each a character code, rather than the keys of a keyboard.
  virtual bool redirected() const = 0;
  /// The next event if one can be had without waiting; nullopt when none waits and
  /// also after the end of a redirected input.
  virtual std::optional<KeyEvent> poll() = 0;
  /// Waits for the next event. nullopt only at the end of a redirected input.
  virtual std::optional<KeyEvent> wait() = 0;
  /// Drops every event typed so far.
  virtual void discard_typeahead() = 0;
  /// Takes the next event if it is already waiting and is the character `ch`; true when
  /// it did. Never waits, and takes nothing else.
  virtual bool take_waiting(std::uint8_t ch) = 0;
  /// True once no event can come any more, as after the end of a redirected input: a
  /// poll then finds nothing, for ever. A source that cannot tell says false.
  virtual bool ended() const { return false; }
};

/// No keyboard at all: no key is ever pressed, as at the end of a redirected input, and
/// nothing waits for one (a dry run; a listing on standard input with no terminal).
class NoKeys final : public KeySource {
 public:
  bool redirected() const override { return true; }
  std::optional<KeyEvent> poll() override { return std::nullopt; }
  std::optional<KeyEvent> wait() override { return std::nullopt; }
  void discard_typeahead() override {}
  bool take_waiting(std::uint8_t) override { return false; }
  bool ended() const override { return true; }
};

}  // namespace zb
