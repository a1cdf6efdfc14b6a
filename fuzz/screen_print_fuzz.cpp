// The text screen under any sequence of its operations. After every operation the
// cursor row lies in the window and the column in 1..81; printing and scrolling leave
// every row outside the window as it was (row 25 may change only by a clear, the
// form-feed byte or the key row, and then only to the blank or key row); a failed
// window or colour change changes nothing; printing an item in one step gives the
// same screen as the fit rule followed by the bytes one at a time; and a burst of
// entries, which the screen keeps until it is read, gives the screen of their items
// printed one by one.
#include <cstdint>
#include <cstring>
#include <string>

#include "console/failure.h"
#include "console/text_screen.h"
#include "fuzz/byte_reader.h"
#include "fuzz/check.h"

namespace {

using zb::Cell;
using zb::Colour;
using zb::Column;
using zb::End;
using zb::Row;
using zb::TextScreen;

// The screen's places as plain numbers, for the checks' arithmetic and messages.
int cursor_row(const TextScreen& s) { return s.cursor_row().value(); }
int cursor_col(const TextScreen& s) { return s.cursor_col().value(); }
int window_top(const TextScreen& s) { return s.window_top().value(); }
int window_bottom(const TextScreen& s) { return s.window_bottom().value(); }

bool same_row(const TextScreen& a, const TextScreen& b, int row) {
  // A row's cells are one array of two-byte cells.
  static_assert(sizeof(Cell) == 2);
  return std::memcmp(&a.cell(Row(row), Column(1)), &b.cell(Row(row), Column(1)), sizeof(Cell) * zb::screen_cols) == 0;
}

bool same_screen(const TextScreen& a, const TextScreen& b) {
  for (int r = 1; r <= zb::screen_rows; ++r) {
    if (!same_row(a, b, r)) return false;
  }
  return a.cursor_row() == b.cursor_row() && a.cursor_col() == b.cursor_col() &&
         a.window_top() == b.window_top() && a.window_bottom() == b.window_bottom() &&
         a.attribute() == b.attribute() && a.key_row_shown() == b.key_row_shown();
}

// Row 25 as a clear or the key row switch leaves it: the key row or blanks, in the
// current attribute.
bool row25_as_cleared(const TextScreen& s) {
  for (int c = 1; c <= zb::screen_cols; ++c) {
    std::uint8_t want = ' ';
    if (s.key_row_shown()) {
      int k = (c - 1) / 8 + 1;
      int at = (c - 1) % 8;
      std::string label = std::to_string(k);
      if (at < static_cast<int>(label.size())) want = static_cast<std::uint8_t>(label[at]);
    }
    const Cell& cell = s.cell(Row(25), Column(c));
    if (cell.glyph != want || cell.attr != s.attribute()) return false;
  }
  return true;
}

bool is_control(std::uint8_t b) {
  return b == 0x07 || (b >= 0x09 && b <= 0x0D) || (b >= 0x1C && b <= 0x1F);
}

End end_of(std::uint8_t b) {
  switch (b % 3) {
    case 0:
      return End::end_line;
    case 1:
      return End::stay;
    default:
      return End::next_zone;
  }
}

void check_cursor(const TextScreen& s, const char* op) {
  FUZZ_CHECK(s.cursor_row() >= s.window_top() && s.cursor_row() <= s.window_bottom(),
             "after %s: cursor row %d outside window %d..%d", op, cursor_row(s), window_top(s),
             window_bottom(s));
  FUZZ_CHECK(cursor_col(s) >= 1 && cursor_col(s) <= 81, "after %s: cursor column %d", op,
             cursor_col(s));
}

// Rows outside the window are as before; row 25 may only have become the cleared row.
void check_outside(const TextScreen& before, const TextScreen& after, bool row25_may_clear,
                   const char* op) {
  for (int r = 1; r <= zb::screen_rows; ++r) {
    if (r >= window_top(after) && r <= window_bottom(after)) continue;
    if (same_row(before, after, r)) continue;
    FUZZ_CHECK(r == 25 && row25_may_clear && row25_as_cleared(after),
               "after %s: row %d outside window %d..%d changed", op, r, window_top(after),
               window_bottom(after));
  }
}

// What printing a control-free item must amount to: the fit rule, then each byte.
void print_by_bytes(TextScreen& s, const std::string& text) {
  int left = 81 - cursor_col(s);
  if (static_cast<int>(text.size()) > left && cursor_col(s) > 1) s.new_line();
  for (unsigned char b : text) s.write_byte(b);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zb::fuzz::ByteReader in(data, size);
  TextScreen s;
  int steps = 0;
  while (!in.empty() && steps++ < 400) {
    const TextScreen before = s;
    std::uint8_t op = in.byte() % 11;
    switch (op) {
      case 0: {  // print_text
        std::string text = in.text(200);
        End end = end_of(in.byte());
        bool plain = true;
        bool form_feed = false;
        for (unsigned char b : text) {
          plain = plain && !is_control(b);
          form_feed = form_feed || b == 0x0C;
        }
        if (plain) {
          TextScreen one_step = s;
          TextScreen by_bytes = s;
          one_step.print_text(text, End::stay);
          print_by_bytes(by_bytes, text);
          FUZZ_CHECK(same_screen(one_step, by_bytes),
                     "a %zu-byte item at row %d column %d differs from its bytes", text.size(),
                     cursor_row(s), cursor_col(s));
        }
        s.print_text(text, end);
        check_outside(before, s, form_feed, "print_text");
        check_cursor(s, "print_text");
        break;
      }
      case 1: {  // print_number, any bit pattern a float can hold
        std::uint32_t bits = 0;
        for (int i = 0; i < 4; ++i) bits = bits << 8 | in.byte();
        float value;
        std::memcpy(&value, &bits, sizeof value);
        s.print_number(value, end_of(in.byte()));
        check_outside(before, s, false, "print_number");
        check_cursor(s, "print_number");
        break;
      }
      case 2:
        s.write_byte(in.byte());
        check_outside(before, s, false, "write_byte");
        check_cursor(s, "write_byte");
        break;
      case 3:
        s.new_line();
        check_outside(before, s, false, "new_line");
        check_cursor(s, "new_line");
        break;
      case 4:
        s.scroll_window();
        check_outside(before, s, false, "scroll_window");
        check_cursor(s, "scroll_window");
        break;
      case 5: {  // set_text_window, sometimes with rows out of range
        int top = in.in_range(-1, 27);
        int bottom = in.in_range(-1, 27);
        bool valid = 1 <= top && top <= bottom && bottom <= 25;
        try {
          s.set_text_window(Row(top), Row(bottom));
          FUZZ_CHECK(valid, "set_text_window(%d, %d) accepted", top, bottom);
          FUZZ_CHECK(cursor_row(s) == top && cursor_col(s) == 1, "cursor not at window top");
        } catch (const zb::RaisedFailure& raised) {
          FUZZ_CHECK(!valid && raised.failure == zb::failure::illegal_function_call,
                     "set_text_window(%d, %d) failed with %d", top, bottom, raised.failure.number);
          FUZZ_CHECK(same_screen(before, s), "a failed set_text_window changed the screen");
        }
        for (int r = 1; r <= zb::screen_rows; ++r) {
          FUZZ_CHECK(same_row(before, s, r), "set_text_window changed row %d", r);
        }
        check_cursor(s, "set_text_window");
        break;
      }
      case 6:
        s.clear_text_window();
        check_outside(before, s, true, "clear_text_window");
        FUZZ_CHECK(row25_as_cleared(s), "row 25 after a clear");
        check_cursor(s, "clear_text_window");
        break;
      case 7:
        s.toggle_key_row();
        FUZZ_CHECK(row25_as_cleared(s), "row 25 after the key row switch");
        for (int r = 1; r < 25; ++r) {
          FUZZ_CHECK(same_row(before, s, r), "the key row switch changed row %d", r);
        }
        FUZZ_CHECK(s.cursor_row() == before.cursor_row() && s.cursor_col() == before.cursor_col(),
                   "the key row switch moved the cursor");
        break;
      case 8: {  // set_colour, sometimes out of range
        int fg = in.in_range(0, 33);
        int bg = in.in_range(0, 17);
        bool valid = fg <= 31 && bg <= 15;
        try {
          s.set_colour(Colour(fg), Colour(bg));
          FUZZ_CHECK(valid, "set_colour(%d, %d) accepted", fg, bg);
        } catch (const zb::RaisedFailure& raised) {
          FUZZ_CHECK(!valid && raised.failure == zb::failure::illegal_function_call,
                     "set_colour(%d, %d) failed with %d", fg, bg, raised.failure.number);
          FUZZ_CHECK(same_screen(before, s) && s.foreground() == before.foreground() &&
                         s.background() == before.background(),
                     "a failed set_colour changed something");
        }
        break;
      }
      case 9: {  // line entry places the cursor anywhere in the window
        int row = in.in_range(window_top(s), window_bottom(s));
        s.set_cursor(Row(row), Column(in.in_range(1, 81)));
        break;
      }
      case 10: {  // a burst of entries, counts running on from any float
        TextScreen items = s;
        std::uint32_t bits = 0;
        for (int i = 0; i < 4; ++i) bits = bits << 8 | in.byte();
        float value;
        std::memcpy(&value, &bits, sizeof value);
        const int entries = in.in_range(1, 200);
        for (int i = 0; i < entries && !in.empty(); ++i) {
          const std::string text = in.text(24);
          const zb::Padding padding{static_cast<std::uint8_t>(in.byte() % 40), static_cast<std::uint8_t>(in.byte() % 4)};
          const End end = end_of(in.byte());
          s.print_number_and_text(value, text, end, padding);
          items.print_number(value, End::stay);
          items.print_text(std::string(padding.before, ' ') + text + std::string(padding.after, ' '), end);
          value = in.byte() % 8 == 0 ? value * -3 : value + 1;
        }
        FUZZ_CHECK(same_screen(s, items), "a burst of %d entries differs from their items one by one", entries);
        check_outside(before, s, true, "print_number_and_text");
        check_cursor(s, "print_number_and_text");
        break;
      }
    }
  }
  return 0;
}
