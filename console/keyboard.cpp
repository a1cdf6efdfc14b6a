#include "console/keyboard.h"

#include <algorithm>

#include "console/cp437.h"
#include "console/line_editor.h"
#include "console/names.h"
#include "console/pc_keys.h"
#include "console/text_screen.h"

namespace zb {

std::string command_tail_from(std::string_view raw) {
  raw = raw.substr(0, std::min(raw.size(), command_tail_limit));
  raw = raw.substr(0, std::min(raw.size(), raw.find('\r')));
  std::size_t i = 0;
  while (i < raw.size() && raw[i] == ' ') ++i;
  const std::size_t end = std::min(raw.size(), raw.find('\0', i));
  return in_capitals(raw.substr(i, end - i));
}

Keyboard::Keyboard(KeySource& k, TextScreen& s, Tones& t, Program& p, std::string raw,
                   std::string written)
    : keys_(k), screen_(s), tones_(t), program_(p), tail_(command_tail_from(raw)),
      written_tail_(std::move(written)) {}

// Asked once a listing line, when as a rule the keys have ended: the poll is a call apart.
inline std::optional<KeyEvent> Keyboard::next_key() {
  screen_.present(false);
  if (keys_ended_) return std::nullopt;
  return polled_key();
}

bool Keyboard::key_pressed() { return next_key().has_value(); }

std::optional<KeyEvent> Keyboard::polled_key() {
  for (;;) {
    const std::optional<KeyEvent> e = keys_.poll();
    if (!e) {
      keys_ended_ = keys_.ended();
      return std::nullopt;
    }
    // A redirected input's bytes are characters as they stand, byte 0 included.
    if (keys_.redirected()) return e;
    if (e->is_break) continue;  // never reported: the key behind it counts instead
    if (e->ch != 0) {
      if (e->ch == pc_char::discarded) return std::nullopt;
      return e;
    }
    if (!pc_key::recognised[e->ext]) return std::nullopt;
    return e;
  }
}

std::string Keyboard::poll_key() {
  const std::optional<KeyEvent> e = next_key();
  if (!e) return {};
  if (e->ch != 0 || keys_.redirected()) return std::string(1, static_cast<char>(e->ch));
  return std::string{'\0', static_cast<char>(e->ext)};
}

TypedLine Keyboard::read_line() {
  LineEditor editor(keys_, screen_, tones_, program_);
  TypedLine line{editor.run(), {}};
  // A terminal's keys were UTF-8 before they were characters; a redirected input's
  // bytes are characters as they stand.
  line.written.text = keys_.redirected() ? line.text : cp437_name_to_utf8(line.text);
  line.written.typed = true;
  return line;
}

}  // namespace zb
