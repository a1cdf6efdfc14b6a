#pragma once
// Line entry: one line typed and edited on the text screen, by the key table of the
// PC's line editor.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/key_source.h"

namespace zb {

class TextScreen;
class Tones;
class Program;

/// The line editor of one read_line call (see Keyboard::read_line).
class LineEditor {
 public:
  LineEditor(KeySource& keys, TextScreen& screen, Tones& tones, Program& program)
      : keys_(keys), screen_(screen), tones_(tones), program_(program) {}

  /// Edits the line at the screen's cursor and returns it at Enter. A break writes
  /// "*Break*" and ends the program; an input that ends before Enter raises 62.
  std::string run();

  /// What a key does to the line.
  enum class Edit {
    enter_character,  // goes to the pending characters
    discard,          // taken, and nothing else
    nothing,
    enter,
    brk,
    erase_line,
    delete_before,
    delete_under,
    left,
    right,
    home,
    end,
    word_left,
    word_right,
    delete_to_end,
    toggle_insert,
    tab,
    toggle_key_row,
    bell,
  };
  /// What a key does to insert mode, before its edit.
  enum class Mode { kept, off };
  struct Binding {
    Edit edit = Edit::enter_character;
    Mode mode = Mode::kept;
  };
  /// The binding of a key event.
  static Binding binding(const KeyEvent& e);

 private:
  enum class Action { none, enter, brk };

  // Screen geometry: index i of the line is shown at the start cell plus i cells in
  // reading order. Cells are counted from the top left of the screen.
  int cell_of(std::size_t i) const { return start_ + static_cast<int>(i); }

  Action on_event(const KeyEvent& e);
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

}  // namespace zb
