#include "console/keyboard.h"

#include <algorithm>

#include "console/failure.h"
#include "console/program.h"
#include "console/text_screen.h"
#include "console/tones.h"

namespace zb {

namespace {

constexpr std::uint8_t ch_ctrl_b = 2;
constexpr std::uint8_t ch_ctrl_c = 3;
constexpr std::uint8_t ch_ctrl_e = 5;
constexpr std::uint8_t ch_ctrl_f = 6;
constexpr std::uint8_t ch_bell = 7;
constexpr std::uint8_t ch_backspace = 8;
constexpr std::uint8_t ch_tab = 9;
constexpr std::uint8_t ch_ctrl_j = 10;
constexpr std::uint8_t ch_ctrl_k = 11;
constexpr std::uint8_t ch_ctrl_l = 12;
constexpr std::uint8_t ch_enter = 13;
constexpr std::uint8_t ch_ctrl_n = 14;
constexpr std::uint8_t ch_ctrl_r = 18;
constexpr std::uint8_t ch_ctrl_t = 20;
constexpr std::uint8_t ch_ctrl_u = 21;
constexpr std::uint8_t ch_esc = 27;
constexpr std::uint8_t ch_ctrl_backslash = 28;
constexpr std::uint8_t ch_ctrl_bracket = 29;
constexpr std::uint8_t ch_ctrl_6 = 30;
constexpr std::uint8_t ch_ctrl_minus = 31;
constexpr std::uint8_t ch_blank = 32;
// A typed character the keyboard operations discard.
constexpr std::uint8_t ch_discarded = 253;
// What byte 0 of a redirected input is entered as, and so the one byte such an input
// cannot enter itself.
constexpr std::uint8_t ch_for_zero = 254;

constexpr std::uint8_t ext_home = 71;
constexpr std::uint8_t ext_left = 75;
constexpr std::uint8_t ext_right = 77;
constexpr std::uint8_t ext_end = 79;
constexpr std::uint8_t ext_ins = 82;
constexpr std::uint8_t ext_del = 83;
constexpr std::uint8_t ext_ctrl_left = 115;
constexpr std::uint8_t ext_ctrl_right = 116;
constexpr std::uint8_t ext_ctrl_end = 117;

constexpr std::size_t max_line = 255;
constexpr std::size_t max_pending = 16;

bool is_function_key(std::uint8_t ext) { return (ext >= 59 && ext <= 68) || ext == 133 || ext == 134; }

bool is_word_char(std::uint8_t c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The line editor of one read_line call.
class LineEditor {
 public:
  LineEditor(KeySource& keys, TextScreen& screen, Tones& tones, Program& program)
      : keys_(keys), screen_(screen), tones_(tones), program_(program) {}

  std::string run();

 private:
  enum class Action { none, enter, brk };

  // Screen geometry: index i of the line is shown at the start cell plus i cells in
  // reading order. Cells are counted from the top left of the screen.
  int cell_of(std::size_t i) const { return start_ + static_cast<int>(i); }
  static int row_of(int cell) { return cell / screen_cols + 1; }
  static int col_of(int cell) { return cell % screen_cols + 1; }

  Action on_event(const KeyEvent& e);
  Action on_character(std::uint8_t c);
  Action on_extended(std::uint8_t code);

  void apply_pending();
  void apply(std::string_view chars);
  void set_cursor(std::size_t at);
  void erase(std::size_t from, std::size_t count, std::size_t new_cursor);
  void redraw_from(std::size_t from, std::size_t old_length);
  void place_cursor();
  void bell();
  void move_to_end();
  [[noreturn]] void on_break();

  KeySource& keys_;
  TextScreen& screen_;
  Tones& tones_;
  Program& program_;
  std::string text_;
  std::string pending_;
  std::size_t cursor_ = 0;
  bool insert_ = false;
  int start_ = 0;  // cell of the first character; moves up a row when the window scrolls
};

std::string LineEditor::run() {
  if (screen_.cursor_col() == screen_cols + 1) {
    // A full row: editing starts on the next row, which write_byte reaches (scrolling
    // on the window's bottom row) as it would for the next glyph.
    screen_.write_byte(ch_blank);
    screen_.set_cursor(screen_.cursor_row(), 1);
  }
  start_ = (screen_.cursor_row() - 1) * screen_cols + (screen_.cursor_col() - 1);
  const bool redirected = keys_.redirected();

  for (;;) {
    std::optional<KeyEvent> e;
    if (redirected) {
      // Each byte of the input is an event; pending characters wait for a byte that is
      // not entered or for a full group, and nothing beyond a line end is read.
      screen_.present(false);
      e = keys_.wait();
    } else {
      e = keys_.poll();
      if (!e) {
        apply_pending();
        screen_.show_cursor(insert_ ? CursorShape::half_block : CursorShape::underline);
        screen_.present(true);
        e = keys_.wait();
        screen_.show_cursor(CursorShape::hidden);
      }
    }
    if (!e) {
      // The input ended (or the terminal went away) before Enter.
      apply_pending();
      move_to_end();
      screen_.present(true);
      raise_failure(failure::input_past_end);
    }
    KeyEvent event = *e;
    if (redirected && event.ch == ch_for_zero) {
      // Taken by byte 0 (a line never holds byte 0), so the input cannot enter it itself.
      apply_pending();
      bell();
      continue;
    }
    if (redirected && event.ch == 0) event = KeyEvent::character(ch_for_zero);
    const Action a = on_event(event);
    if (a == Action::brk) on_break();
    if (a == Action::enter) break;
  }
  // The print position stays on the editing cursor's cell, so later output writes over
  // the rest of the line.
  place_cursor();
  screen_.present(true);
  if (!program_.streams().output_is_console) program_.write_stdout(text_);
  return text_;
}

LineEditor::Action LineEditor::on_event(const KeyEvent& e) {
  if (e.is_break) {
    apply_pending();
    return Action::brk;
  }
  if (e.ch != 0) return on_character(e.ch);
  return on_extended(e.ext);
}

LineEditor::Action LineEditor::on_character(std::uint8_t c) {
  if (c == ch_discarded) return Action::none;
  const bool entered = c == 1 || c == 4 || (c >= 15 && c <= 17) || c == 19 ||
                       (c >= 22 && c <= 26) || c >= 32;
  if (entered) {
    if (pending_.size() == max_pending) apply_pending();
    pending_.push_back(static_cast<char>(c));
    return Action::none;
  }
  apply_pending();
  switch (c) {
    case ch_enter: return Action::enter;
    case ch_ctrl_c: return Action::brk;
    case ch_esc:
    case ch_ctrl_u:
      insert_ = false;
      erase(0, text_.size(), 0);
      break;
    case ch_backspace:
      if (text_.empty()) break;
      if (cursor_ == 0) {
        erase(0, 1, 0);
      } else {
        erase(cursor_ - 1, 1, cursor_ - 1);
      }
      break;
    case ch_ctrl_bracket: return on_extended(ext_left);
    case ch_ctrl_backslash: return on_extended(ext_right);
    case ch_ctrl_k: return on_extended(ext_home);
    case ch_ctrl_n: return on_extended(ext_end);
    case ch_ctrl_b: return on_extended(ext_ctrl_left);
    case ch_ctrl_f: return on_extended(ext_ctrl_right);
    case ch_ctrl_e: return on_extended(ext_ctrl_end);
    case ch_ctrl_r: return on_extended(ext_ins);
    case ch_tab: apply(std::string(8 - cursor_ % 8, ' ')); break;
    case ch_ctrl_j: insert_ = false; break;
    case ch_ctrl_t: screen_.toggle_key_row(); break;
    case ch_bell:
    case ch_ctrl_l:
    case ch_ctrl_6:
    case ch_ctrl_minus: bell(); break;
    default: break;
  }
  return Action::none;
}

LineEditor::Action LineEditor::on_extended(std::uint8_t code) {
  if (!Keyboard::recognised_extended(code)) return Action::none;  // discarded
  apply_pending();
  switch (code) {
    case ext_del:
      if (cursor_ < text_.size()) erase(cursor_, 1, cursor_);
      break;
    case ext_left:
      insert_ = false;
      if (cursor_ > 0) set_cursor(cursor_ - 1);
      break;
    case ext_right:
      insert_ = false;
      if (cursor_ < text_.size()) {
        set_cursor(cursor_ + 1);
      } else {
        apply(" ");
      }
      break;
    case ext_home: insert_ = false; set_cursor(0); break;
    case ext_end: insert_ = false; set_cursor(text_.size()); break;
    case ext_ctrl_left: {
      insert_ = false;
      std::size_t i = cursor_;
      while (i > 0 && !is_word_char(static_cast<std::uint8_t>(text_[i - 1]))) --i;
      while (i > 0 && is_word_char(static_cast<std::uint8_t>(text_[i - 1]))) --i;
      set_cursor(i);
      break;
    }
    case ext_ctrl_right: {
      insert_ = false;
      std::size_t i = cursor_;
      while (i < text_.size() && is_word_char(static_cast<std::uint8_t>(text_[i]))) ++i;
      while (i < text_.size() && !is_word_char(static_cast<std::uint8_t>(text_[i]))) ++i;
      set_cursor(i);
      break;
    }
    case ext_ctrl_end:
      insert_ = false;
      erase(cursor_, text_.size() - cursor_, cursor_);
      break;
    case ext_ins: insert_ = !insert_; break;
    default:
      if (!is_function_key(code)) bell();
      break;
  }
  return Action::none;
}

void LineEditor::apply_pending() {
  if (pending_.empty()) return;
  const std::string chars = std::move(pending_);
  pending_.clear();
  apply(chars);
}

void LineEditor::apply(std::string_view chars) {
  const std::size_t n = chars.size();
  const std::size_t old_length = text_.size();
  const std::size_t new_length = insert_ ? old_length + n : std::max(old_length, cursor_ + n);
  if (new_length > max_line) {
    bell();  // the whole group is refused
    return;
  }
  if (insert_) {
    text_.insert(cursor_, chars);
  } else {
    text_.replace(cursor_, std::min(n, old_length - cursor_), chars);
  }
  const std::size_t from = cursor_;
  cursor_ += n;
  redraw_from(from, old_length);
}

void LineEditor::set_cursor(std::size_t at) {
  cursor_ = at;
  place_cursor();
}

void LineEditor::erase(std::size_t from, std::size_t count, std::size_t new_cursor) {
  cursor_ = new_cursor;
  if (count == 0) {
    place_cursor();
    return;
  }
  const std::size_t old_length = text_.size();
  text_.erase(from, count);
  redraw_from(from, old_length);
}

// Writes the line again from index `from` to its end, blanks the cells that a shorter
// line freed, and puts the screen cursor on the editing cursor. A character written
// past the window's bottom row scrolls the window, and the line's start moves up.
void LineEditor::redraw_from(std::size_t from, std::size_t old_length) {
  const int top = screen_.window_top();
  const int bottom = screen_.window_bottom();
  const std::size_t end = std::max(text_.size(), old_length);
  bool placed = false;
  for (std::size_t i = from; i < end; ++i) {
    const int cell = cell_of(i);
    const int row = row_of(cell);
    if (row < top) continue;  // scrolled out of the window: not shown
    if (row > bottom) {
      screen_.set_cursor(bottom, screen_cols + 1);
      start_ -= screen_cols;
      placed = true;
    } else if (!placed) {
      screen_.set_cursor(row, col_of(cell));
      placed = true;
    }
    screen_.write_byte(i < text_.size() ? static_cast<std::uint8_t>(text_[i]) : ch_blank);
  }
  place_cursor();
}

void LineEditor::place_cursor() {
  const int top = screen_.window_top();
  const int bottom = screen_.window_bottom();
  const int cell = cell_of(cursor_);
  int row = row_of(cell);
  if (row > bottom) {
    // Right after a character in column 80 of the bottom row: as at the start, the
    // next row is reached as the next glyph would reach it.
    screen_.set_cursor(bottom, screen_cols + 1);
    screen_.write_byte(ch_blank);
    start_ -= screen_cols;
    row = bottom;
  }
  if (row < top) {
    screen_.set_cursor(top, 1);
    return;
  }
  screen_.set_cursor(row, col_of(cell_of(cursor_)));
}

void LineEditor::move_to_end() {
  const std::size_t from = cursor_;
  cursor_ = text_.size();
  redraw_from(from, text_.size());
}

void LineEditor::bell() {
  // A tone still sounding (the start beep) ends first.
  tones_.wait_until_stopped();
  if (program_.streams().output_is_console) {
    screen_.bell();
  } else {
    program_.write_stdout("\a");
  }
}

void LineEditor::on_break() {
  move_to_end();
  keys_.discard_typeahead();
  program_.write_stdout("*Break*");
  program_.end_program(EndKind::on_break);
}

}  // namespace

std::string command_tail_from(std::string_view raw) {
  raw = raw.substr(0, std::min(raw.size(), command_tail_limit));
  raw = raw.substr(0, std::min(raw.size(), raw.find('\r')));
  std::size_t i = 0;
  while (i < raw.size() && raw[i] == ' ') ++i;
  std::string tail;
  for (; i < raw.size() && raw[i] != '\0'; ++i) {
    char c = raw[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    tail.push_back(c);
  }
  return tail;
}

Keyboard::Keyboard(KeySource& k, TextScreen& s, Tones& t, Program& p, std::string raw)
    : keys_(k), screen_(s), tones_(t), program_(p), tail_(command_tail_from(raw)) {}

bool Keyboard::recognised_extended(std::uint8_t code) {
  return code == 3 || (code >= 15 && code <= 25) || (code >= 30 && code <= 38) ||
         (code >= 44 && code <= 50) || (code >= 59 && code <= 68) ||
         (code >= 71 && code <= 73) || code == 75 || code == 77 || (code >= 79 && code <= 140);
}

std::string Keyboard::poll_key() {
  screen_.present(false);
  for (;;) {
    const std::optional<KeyEvent> e = keys_.poll();
    if (!e) return {};
    // A redirected input's bytes are characters as they stand, byte 0 included.
    if (keys_.redirected()) return std::string(1, static_cast<char>(e->ch));
    if (e->is_break) continue;  // never reported: the key behind it counts instead
    if (e->ch != 0) {
      if (e->ch == ch_discarded) return {};
      return std::string(1, static_cast<char>(e->ch));
    }
    if (!recognised_extended(e->ext)) return {};
    return std::string{'\0', static_cast<char>(e->ext)};
  }
}

std::string Keyboard::read_line() {
  LineEditor editor(keys_, screen_, tones_, program_);
  return editor.run();
}

}  // namespace zb
