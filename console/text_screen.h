#pragma once
// The 80x25 colour text screen: the in-memory model that is the source of truth for
// what the operator sees. A Display, when attached, shows the model on a device.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "console/numbered.h"

namespace zb {

/// A row of the screen, 1 (top) to 25.
using Row = Numbered<struct RowKind>;
/// A column of the screen, 1 (left) to 80; the cursor may stand at 81 (a full row).
using Column = Numbered<struct ColumnKind>;

inline constexpr int screen_rows = 25;
inline constexpr int screen_cols = 80;
inline constexpr Row first_row{1};
inline constexpr Row last_row{screen_rows};
inline constexpr Column first_column{1};
inline constexpr Column last_column{screen_cols};

/// The PC text colours. A foreground of 16 to 31 is the colour 16 below, blinking.
enum class Colour : std::uint8_t {
  black = 0,
  blue = 1,
  green = 2,
  cyan = 3,
  red = 4,
  magenta = 5,
  brown = 6,
  light_grey = 7,
  dark_grey = 8,
  light_blue = 9,
  light_green = 10,
  light_cyan = 11,
  light_red = 12,
  light_magenta = 13,
  yellow = 14,
  bright_white = 15,
};

/// One character cell: a code page 437 glyph byte and a PC attribute byte
/// (bits 0-3 foreground, 4-6 background, 7 blink).
struct Cell {
  std::uint8_t glyph = ' ';
  std::uint8_t attr = 7;
  bool operator==(const Cell&) const = default;
};

/// What follows a printed item.
enum class End : std::uint8_t { end_line, stay, next_zone };

/// Blanks before and after a text, printed as part of its item.
struct Padding {
  std::uint8_t before = 0;
  std::uint8_t after = 0;
};

/// How the hardware cursor is shown. Hidden except while line entry waits for a key.
enum class CursorShape { hidden, underline, half_block };

class Display;

/// Printed into only by the session's thread. A display may copy it from a thread of
/// its own: every change is made under the model's lock, which a copy takes too.
///
/// Entries (print_number_and_text) go into a record of those printed since the model
/// was last brought up to date. It is brought up to date, under the lock, whenever
/// anything reads or otherwise changes it, a copy is taken (by the copying thread), or
/// the record is full: the cursor's walk over the entries, the scroll once, and the
/// cells of the entries that end up on the screen. So every read and every copy sees
/// the model as printed entry by entry, at a fraction of the work. With a display that
/// shows the screen line by line each entry is printed at once.
class TextScreen {
 public:
  TextScreen();
  /// A copy of the cells, the cursor, the window and the colours, taken under the lock
  /// of `other`; the copy has no display.
  TextScreen(const TextScreen& other);
  TextScreen& operator=(const TextScreen& other);

  /// Rows top..bottom become the text window; cursor to (top, 1). Failure 5 unless
  /// 1 <= top <= bottom <= 25, with nothing changed.
  void set_text_window(Row top, Row bottom);
  /// Blanks the window in the current attribute, then blanks row 25 or draws the key
  /// row on it; cursor to (top, 1).
  void clear_text_window();
  /// Failure 5 for a foreground above 31 or a background above 15, with nothing changed.
  void set_colour(Colour foreground, Colour background);
  /// Prints `text` (code page 437 bytes) as one item under the fit rule, then `end`.
  void print_text(std::string_view text, End end);
  /// Prints format_number(value) and one blank as one item, then `end`.
  void print_number(float value, End end);
  /// print_number(value, End::stay), then print_text(text, end) with `padding`'s blanks
  /// before and after the text, as one print: the model changes at once, under one
  /// lock, or is kept in the record (see above), and is presented once, after both items.
  void print_number_and_text(float value, std::string_view text, End end, Padding padding = {});
  /// Draws one byte as its glyph at the cursor (deferred wrap at column 81).
  void write_byte(std::uint8_t b);
  void new_line();
  void scroll_window();
  void toggle_key_row();

  const Cell& cell(Row row, Column col) const {
    settle();
    return cells_[row.value() - 1][col.value() - 1];
  }
  Row cursor_row() const {
    settle();
    return Row(row_);
  }
  /// 1 to 81; 81 means the row is full and the next glyph wraps.
  Column cursor_col() const {
    settle();
    return Column(col_);
  }
  Row window_top() const { return Row(top_); }
  Row window_bottom() const { return Row(bottom_); }
  Colour foreground() const { return fg_; }
  Colour background() const { return bg_; }
  std::uint8_t attribute() const { return attr_; }
  bool key_row_shown() const { return key_row_; }
  /// False until the first clear (clear_text_window or byte 0x0C): until then the
  /// cells do not describe what a terminal shows, so a display leaves it alone.
  bool ever_cleared() const { return ever_cleared_; }

  /// Line entry places the cursor itself (row inside the window, column 1 to 81;
  /// a position outside is moved to the nearest inside).
  void set_cursor(Row row, Column col);
  /// Line entry shows the cursor while it waits for a key.
  void show_cursor(CursorShape shape);
  CursorShape cursor_shape() const { return shape_; }

  /// Attaches the device that shows the model (nullptr: none).
  void attach(Display* display);
  /// Asks the display to show the model: `urgent` before a wait, a pause or the end
  /// (the frame is complete on return); otherwise the display may coalesce.
  void present(bool urgent = false);
  /// The run's end begins: what is shown from here on (the success line or the abort's
  /// texts, the last clear) is the end's, and a display asks its terminal nothing more
  /// about it, so that no answer is due when the terminal is given back and what is
  /// typed meanwhile is left for the shell.
  void end_begins();
  /// The console beep of control byte 7 and of line entry's bell.
  void bell();
  /// The plain texts of the end, at the cursor, after a complete frame (see Display).
  void write_plain(std::string_view text);

  /// Row `row` as glyph bytes, for tests and diagnostics.
  std::string row_text(Row row) const;

  /// Bumped on every change of a cell, the cursor or its shape, so a display can tell
  /// cheaply whether anything needs sending; safe to read from any thread.
  std::uint64_t generation() const { return generation_.load() + recorded_.load(); }

  /// The entries the record holds before the model is brought up to date.
  static constexpr std::uint64_t record_room = 8192;
  /// The longest text an entry may have to be kept in the record; a longer one, or one
  /// that holds a control byte, is printed at once.
  static constexpr std::size_t recorded_text_room = 18;
  static_assert(recorded_text_room <= 32);

 private:
  // A cursor position of the record's walk: rows counted on from the cursor's row,
  // past the window's bottom as if it had none.
  struct Place {
    int row;
    int col;
  };
  // An entry printed and not yet written in the cells, and where the walk leaves the
  // cursor after it (worked out as it is brought up to date).
  struct Recorded {
    float value;
    std::int32_t row_after;
    std::uint8_t col_after;
    End end;
    std::uint8_t text_length;
    std::uint8_t item_length;  // the text's, padded
    Padding padding;
    std::array<char, recorded_text_room> text;
  };

  // The rules without presenting; each public operation changes the model under the
  // lock, then presents once at its end with the lock let go. The generation is the
  // changes but entries counted here, and the entries recorded.
  void changed() { generation_.fetch_add(1); }
  // The lock, with the record's entries written: every change starts from the model
  // as printed.
  std::unique_lock<std::mutex> settled();
  // Brings the model up to date for a read on the session's thread. What it reads
  // after is then the session's own: another thread brings up to date only entries
  // recorded since, and the session's thread records none while it reads. (A const
  // model never holds a record, so the cast writes to no const object.)
  void settle() const {
    if (recorded_.load(std::memory_order_relaxed) != written_.load(std::memory_order_acquire)) {
      const_cast<TextScreen*>(this)->settle_now();
    }
  }
  void settle_now();
  // The ways of print_number_and_text besides the record's, kept out of its way (not
  // inlined) so that the record's way needs few registers.
  [[gnu::noinline]] void print_at_once(float value, std::string_view text, End end, Padding padding);
  [[gnu::noinline]] void make_room(float value, std::string_view text, End end, Padding padding);
  // Brings the model up to date; the lock is held. The entries recorded up to then.
  std::uint64_t write_record();
  void print_entry(float value, std::string_view text, Padding padding, End end);
  void touched();
  void copy_state(const TextScreen& from);
  void put_byte(std::uint8_t b);
  void line_down();
  void scroll_cells(int rows);
  void clear_window_cells();
  void blank_row(int row);
  void draw_key_row();
  void control(std::uint8_t b);
  void print_item(std::string_view text);
  void apply_end(End end);

  std::array<std::array<Cell, screen_cols>, screen_rows> cells_{};
  int row_ = 1;
  int col_ = 1;
  int top_ = 1;
  int bottom_ = 24;
  Colour fg_ = Colour::light_grey;
  Colour bg_ = Colour::black;
  std::uint8_t attr_ = 7;
  bool key_row_ = false;
  bool ever_cleared_ = false;
  CursorShape shape_ = CursorShape::hidden;
  int bells_ = 0;  // control bytes 7 printed, rung once the lock is let go
  std::string padded_;  // a padded text's item, its room kept; changed under the lock
  Display* display_ = nullptr;
  bool defers_ = true;  // entries are kept in the record; else written as they are printed
  std::uint64_t room_ = 0;  // record_room once the record is made and entries are kept
  std::atomic<std::uint64_t> generation_ = 0;
  mutable std::mutex mutex_;
  // The record: a ring of record_room entries, made at the first entry. The session's
  // thread fills it past recorded_ without the lock and publishes each entry by storing
  // recorded_; the entries from written_ up to it are kept. Whoever brings the model up
  // to date, under the lock, reads them and then stores written_: only then may the
  // session's thread fill their places again.
  std::unique_ptr<Recorded[]> record_;
  std::atomic<std::uint64_t> recorded_ = 0;
  std::atomic<std::uint64_t> written_ = 0;
};

/// The sign character and digits of a single-precision value: " 1", " 10", " 1E+07",
/// " .5", "-2.5", " 1.234567E-02".
std::string format_number(float value);

/// Shows a TextScreen on a device. Implemented by the real terminal and by test fakes.
class Display {
 public:
  virtual ~Display() = default;
  virtual void present(const TextScreen& screen, bool urgent) = 0;
  /// The cursor leaves row `row` for the next one (or the window scrolls it up): what it
  /// holds is finished, for a device that shows the screen line by line (called only if
  /// shows_lines()). Called with the model's lock held: the model may be read, not
  /// changed.
  virtual void line_finished(const TextScreen& /*screen*/, Row /*row*/) {}
  /// Whether the device shows the screen line by line (line_finished), so that each
  /// entry's cells must be written as it is printed. A device that shows only pictures
  /// of the model lets it keep the entries until it is next read or copied.
  virtual bool shows_lines() const { return true; }
  virtual void bell() = 0;
  /// See TextScreen::end_begins.
  virtual void end_begins() {}
  /// Writes the texts of the end (plain characters, CR and LF acting as on a
  /// terminal) at the model's cursor, after the last frame.
  virtual void write_plain(std::string_view text) = 0;
};

}  // namespace zb
