#include "console/line_editor.h"

#include <algorithm>
#include <array>

#include "console/failure.h"
#include "console/pc_keys.h"
#include "console/program.h"
#include "console/text_screen.h"
#include "console/tones.h"

namespace zb {

namespace {

using Edit = LineEditor::Edit;
using Mode = LineEditor::Mode;
using Binding = LineEditor::Binding;

constexpr std::size_t max_line = 255;
constexpr std::size_t max_pending = 16;

// The key table of line entry: what each key does, and whether it switches insert mode
// off. A character key not named here is entered; an extended key not named here is
// the bell if it is recognised, else discarded.
struct CharacterRow {
  std::uint8_t code;
  Binding binding;
};
constexpr CharacterRow character_rows[] = {
    {pc_char::enter, {Edit::enter}},
    {pc_char::ctrl_c, {Edit::brk}},
    {pc_char::esc, {Edit::erase_line, Mode::off}},
    {pc_char::ctrl_u, {Edit::erase_line, Mode::off}},
    {pc_char::backspace, {Edit::delete_before}},
    {pc_char::ctrl_bracket, {Edit::left, Mode::off}},
    {pc_char::ctrl_backslash, {Edit::right, Mode::off}},
    {pc_char::ctrl_k, {Edit::home, Mode::off}},
    {pc_char::ctrl_n, {Edit::end, Mode::off}},
    {pc_char::ctrl_b, {Edit::word_left, Mode::off}},
    {pc_char::ctrl_f, {Edit::word_right, Mode::off}},
    {pc_char::ctrl_e, {Edit::delete_to_end, Mode::off}},
    {pc_char::ctrl_r, {Edit::toggle_insert}},
    {pc_char::tab, {Edit::tab}},
    {pc_char::ctrl_j, {Edit::nothing, Mode::off}},
    {pc_char::ctrl_t, {Edit::toggle_key_row}},
    {pc_char::bell, {Edit::bell}},
    {pc_char::ctrl_l, {Edit::bell}},
    {pc_char::ctrl_6, {Edit::bell}},
    {pc_char::ctrl_minus, {Edit::bell}},
    {pc_char::discarded, {Edit::discard}},
};

struct ExtendedRow {
  std::uint8_t code;
  Binding binding;
};
constexpr ExtendedRow extended_rows[] = {
    {pc_key::del, {Edit::delete_under}},
    {pc_key::left, {Edit::left, Mode::off}},
    {pc_key::right, {Edit::right, Mode::off}},
    {pc_key::home, {Edit::home, Mode::off}},
    {pc_key::end, {Edit::end, Mode::off}},
    {pc_key::ctrl_left, {Edit::word_left, Mode::off}},
    {pc_key::ctrl_right, {Edit::word_right, Mode::off}},
    {pc_key::ctrl_end, {Edit::delete_to_end, Mode::off}},
    {pc_key::ins, {Edit::toggle_insert}},
    {pc_key::f1 + 0, {Edit::nothing}}, {pc_key::f1 + 1, {Edit::nothing}},
    {pc_key::f1 + 2, {Edit::nothing}}, {pc_key::f1 + 3, {Edit::nothing}},
    {pc_key::f1 + 4, {Edit::nothing}}, {pc_key::f1 + 5, {Edit::nothing}},
    {pc_key::f1 + 6, {Edit::nothing}}, {pc_key::f1 + 7, {Edit::nothing}},
    {pc_key::f1 + 8, {Edit::nothing}}, {pc_key::f1 + 9, {Edit::nothing}},
    {pc_key::f11, {Edit::nothing}},
    {pc_key::f12, {Edit::nothing}},
};

constexpr std::array<Binding, 256> character_bindings = [] {
  std::array<Binding, 256> table{};
  for (const CharacterRow& row : character_rows) table[row.code] = row.binding;
  return table;
}();

constexpr std::array<Binding, 256> extended_bindings = [] {
  std::array<Binding, 256> table{};
  for (int code = 0; code < 256; ++code) {
    table[code] = {pc_key::recognised[code] ? Edit::bell : Edit::discard};
  }
  for (const ExtendedRow& row : extended_rows) table[row.code] = row.binding;
  return table;
}();

bool is_word_char(std::uint8_t c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

Row row_of(int cell) { return Row(cell / screen_cols + 1); }
Column col_of(int cell) { return Column(cell % screen_cols + 1); }
constexpr Column beyond_last_column = last_column + 1;  // a full row, wrapping at the next glyph

}  // namespace

LineEditor::Binding LineEditor::binding(const KeyEvent& e) {
  if (e.is_break) return {Edit::brk};
  return e.ch != 0 ? character_bindings[e.ch] : extended_bindings[e.ext];
}

std::string LineEditor::run() {
  if (screen_.cursor_col() == beyond_last_column) {
    // A full row: editing starts on the next row, which write_byte reaches (scrolling
    // on the window's bottom row) as it would for the next glyph.
    screen_.write_byte(pc_char::blank);
    screen_.set_cursor(screen_.cursor_row(), first_column);
  }
  start_ = (screen_.cursor_row() - first_row) * screen_cols + (screen_.cursor_col() - first_column);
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
    if (redirected && event.ch == pc_char::for_zero) {
      // Taken by byte 0 (a line never holds byte 0), so the input cannot enter it itself.
      apply_pending();
      bell();
      continue;
    }
    if (redirected && event.ch == 0) event = KeyEvent::character(pc_char::for_zero);
    // A name piped in ends with a LF as often as with a CR, and CR LF is one line end:
    // neither byte is taken as a key afterwards.
    if (redirected && event.ch == pc_char::ctrl_j) event = KeyEvent::character(pc_char::enter);
    const Action a = on_event(event);
    if (a == Action::brk) on_break();
    if (a == Action::enter) {
      if (redirected && e->ch == pc_char::enter) keys_.take_waiting(pc_char::ctrl_j);
      break;
    }
  }
  // The print position stays on the editing cursor's cell, so later output writes over
  // the rest of the line.
  place_cursor();
  screen_.present(true);
  program_.write_typed_stdout(text_);
  return text_;
}

LineEditor::Action LineEditor::on_event(const KeyEvent& e) {
  const Binding b = binding(e);
  if (b.edit == Edit::discard) return Action::none;
  if (b.edit == Edit::enter_character) {
    if (pending_.size() == max_pending) apply_pending();
    pending_.push_back(static_cast<char>(e.ch));
    return Action::none;
  }
  apply_pending();
  if (b.mode == Mode::off) insert_ = false;
  switch (b.edit) {
    case Edit::enter: return Action::enter;
    case Edit::brk: return Action::brk;
    case Edit::erase_line: erase(0, text_.size(), 0); break;
    case Edit::delete_before:
      if (text_.empty()) break;
      if (cursor_ == 0) {
        erase(0, 1, 0);
      } else {
        erase(cursor_ - 1, 1, cursor_ - 1);
      }
      break;
    case Edit::delete_under:
      if (cursor_ < text_.size()) erase(cursor_, 1, cursor_);
      break;
    case Edit::left:
      if (cursor_ > 0) set_cursor(cursor_ - 1);
      break;
    case Edit::right:
      if (cursor_ < text_.size()) {
        set_cursor(cursor_ + 1);
      } else {
        apply(" ");
      }
      break;
    case Edit::home: set_cursor(0); break;
    case Edit::end: set_cursor(text_.size()); break;
    case Edit::word_left: {
      std::size_t i = cursor_;
      while (i > 0 && !is_word_char(static_cast<std::uint8_t>(text_[i - 1]))) --i;
      while (i > 0 && is_word_char(static_cast<std::uint8_t>(text_[i - 1]))) --i;
      set_cursor(i);
      break;
    }
    case Edit::word_right: {
      std::size_t i = cursor_;
      while (i < text_.size() && is_word_char(static_cast<std::uint8_t>(text_[i]))) ++i;
      while (i < text_.size() && !is_word_char(static_cast<std::uint8_t>(text_[i]))) ++i;
      set_cursor(i);
      break;
    }
    case Edit::delete_to_end: erase(cursor_, text_.size() - cursor_, cursor_); break;
    case Edit::toggle_insert: insert_ = !insert_; break;
    case Edit::tab: apply(std::string(8 - cursor_ % 8, ' ')); break;
    case Edit::toggle_key_row: screen_.toggle_key_row(); break;
    case Edit::bell: bell(); break;
    case Edit::nothing:
    case Edit::enter_character:
    case Edit::discard: break;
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
  const Row top = screen_.window_top();
  const Row bottom = screen_.window_bottom();
  const std::size_t end = std::max(text_.size(), old_length);
  bool placed = false;
  for (std::size_t i = from; i < end; ++i) {
    const int cell = cell_of(i);
    const Row row = row_of(cell);
    if (row < top) continue;  // scrolled out of the window: not shown
    if (row > bottom) {
      screen_.set_cursor(bottom, beyond_last_column);
      start_ -= screen_cols;
      placed = true;
    } else if (!placed) {
      screen_.set_cursor(row, col_of(cell));
      placed = true;
    }
    screen_.write_byte(i < text_.size() ? static_cast<std::uint8_t>(text_[i]) : pc_char::blank);
  }
  place_cursor();
}

void LineEditor::place_cursor() {
  const Row top = screen_.window_top();
  const Row bottom = screen_.window_bottom();
  Row row = row_of(cell_of(cursor_));
  if (row > bottom) {
    // Right after a character in column 80 of the bottom row: as at the start, the
    // next row is reached as the next glyph would reach it.
    screen_.set_cursor(bottom, beyond_last_column);
    screen_.write_byte(pc_char::blank);
    start_ -= screen_cols;
    row = bottom;
  }
  if (row < top) {
    screen_.set_cursor(top, first_column);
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

}  // namespace zb
