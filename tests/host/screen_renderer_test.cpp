#include "host/terminal/screen_renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "console/cp437.h"
#include "support/printers.h"
#include "support/vt_screen.h"

namespace zb {
namespace {

std::string rep(char c, int n) { return std::string(static_cast<std::size_t>(n), c); }

// The renderer's bytes read back through the terminal emulator the end-to-end tests
// read the program through.
class Emulator : public test::VtScreen {
 public:
  explicit Emulator(int rows = 25, int cols = 80) : VtScreen(rows, cols) {}
  std::u32string row(int r) const {
    std::u32string s;
    for (int c = 1; c <= cols(); ++c) s += cell(r, c).ch;
    return s;
  }
};

int ansi_of(int pc) { return (pc & 2) | ((pc & 1) << 2) | ((pc & 4) >> 2); }

// Every cell of the emulator's screen against the model: glyph, colours, blink.
::testing::AssertionResult shows(const Emulator& e, const TextScreen& s, int rows = 25,
                                 int cols = 80) {
  for (int r = 1; r <= rows; ++r) {
    for (int c = 1; c <= cols; ++c) {
      const Cell& m = s.cell(Row(r), Column(c));
      const test::ScreenCell t = e.cell(r, c);
      const char32_t want = cp437_to_unicode[m.glyph];
      const char32_t got = t.ch;
      const int want_fg = ansi_of(m.attr & 7) + (m.attr & 8);
      const int want_bg = ansi_of((m.attr >> 4) & 7);
      if (got != want || t.fg != want_fg || t.bg != want_bg || t.blink != ((m.attr & 0x80) != 0)) {
        return ::testing::AssertionFailure()
               << "cell " << r << "," << c << ": glyph U+" << std::hex
               << static_cast<unsigned>(got) << " want U+" << static_cast<unsigned>(want)
               << std::dec << ", fg " << t.fg << " want " << want_fg << ", bg " << t.bg
               << " want " << want_bg << ", blink " << t.blink;
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// The session's frame in miniature: boxes above and below a scrolling work window.
void draw_boxes(TextScreen& s) {
  s.set_colour(Colour(11), Colour(0));
  s.clear_text_window();
  s.set_text_window(Row(1), Row(8));
  for (int i = 0; i < 7; ++i) s.print_text("\xdb" + rep('\xdf', 78) + "\xdb", End::end_line);
  s.set_text_window(Row(18), Row(25));
  s.clear_text_window();
  for (int i = 0; i < 7; ++i) s.print_text("\xdb" + rep('\xdc', 78) + "\xdb", End::end_line);
  s.set_text_window(Row(9), Row(17));
  s.set_colour(Colour(14), Colour(0));
  s.clear_text_window();
}

void print_entry(TextScreen& s, int n) {
  s.print_number(static_cast<float>(n), End::stay);
  s.print_text("    FILE" + std::to_string(n % 10000) + ".TXT", End::next_zone);
}

TEST(ScreenRendererTest, SgrForEveryKindOfAttribute) {
  const struct {
    std::uint8_t attr;
    const char* sgr;
  } table[] = {
      {0x07, "37;40"},   {0x0B, "96;40"},   {0x0C, "91;40"},   {0x0D, "95;40"},
      {0x0E, "93;40"},   {0x0F, "97;40"},   {0x01, "34;40"},   {0x04, "31;40"},
      {0x06, "33;40"},   {0x08, "90;40"},   {0x70, "30;47"},   {0x1E, "93;44"},
      {0x4F, "97;41"},   {0x8C, "5;91;40"}, {0xFF, "5;97;47"}, {0x00, "30;40"},
  };
  for (const auto& row : table) EXPECT_EQ(sgr_for(row.attr), row.sgr) << int(row.attr);
}

TEST(ScreenRendererTest, NothingIsDrawnBeforeTheFirstClear) {
  TextScreen s;
  ScreenRenderer r;
  s.print_text("early", End::stay);
  EXPECT_EQ(r.frame(s), "");
  EXPECT_EQ(r.restore(s), "");
  s.clear_text_window();
  const std::string first = r.frame(s);
  EXPECT_NE(first.find(esc::clear_all), std::string::npos);
  EXPECT_EQ(first.rfind(esc::sync_begin, 0), 0u);
  EXPECT_EQ(first.substr(first.size() - esc::sync_end.size()), esc::sync_end);
  EXPECT_EQ(r.frame(s), "") << "an unchanged model costs nothing";
}

// Random work on the model, each frame checked cell by cell in an emulator: the diff,
// the cursor moves, the attribute changes and the scroll shortcut must all add up.
TEST(ScreenRendererTest, EveryFrameLeavesTheTerminalShowingTheModel) {
  std::mt19937 rng(12345);
  auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  TextScreen s;
  ScreenRenderer r;
  Emulator e;
  draw_boxes(s);
  e.feed(r.frame(s));
  ASSERT_TRUE(shows(e, s));
  int n = 0;
  for (int step = 0; step < 400; ++step) {
    const int ops = pick(1, 12);
    for (int i = 0; i < ops; ++i) {
      switch (pick(0, 9)) {
        case 0:
          s.set_colour(Colour(pick(0, 31)), Colour(pick(0, 15)));
          break;
        case 1: {
          std::string text;
          for (int k = pick(0, 30); k > 0; --k) text += static_cast<char>(pick(0, 255));
          s.print_text(text, static_cast<End>(pick(0, 2)));
          break;
        }
        case 2:
          s.new_line();
          break;
        case 3:
          if (pick(0, 20) == 0) s.clear_text_window();
          break;
        case 4:
          if (pick(0, 30) == 0) s.toggle_key_row();
          break;
        case 5:
          s.show_cursor(static_cast<CursorShape>(pick(0, 2)));
          break;
        default:
          print_entry(s, ++n);
          break;
      }
    }
    e.feed(r.frame(s));
    ASSERT_TRUE(shows(e, s)) << "step " << step;
    const bool visible = s.cursor_shape() != CursorShape::hidden;
    ASSERT_EQ(e.cursor_visible(), visible) << "step " << step;
    if (visible) {
      ASSERT_EQ(e.cursor_row(), s.cursor_row().value()) << "step " << step;
      ASSERT_EQ(e.cursor_col(), std::min(s.cursor_col().value(), 80)) << "step " << step;
    }
  }
  EXPECT_EQ(e.bells(), 0);
  EXPECT_EQ(e.lines_scrolled_off(), 0) << "the terminal itself never scrolls";
}

TEST(ScreenRendererTest, BytesFollowWhatChanged) {
  TextScreen s;
  ScreenRenderer r;
  Emulator e;
  draw_boxes(s);
  e.feed(r.frame(s));

  // One entry on a row of its own: its own bytes and a few for placement and colour.
  print_entry(s, 1);
  const std::string one = r.frame(s);
  e.feed(one);
  EXPECT_LT(one.size(), 60u) << one.size();

  // Many entries, a frame after each: the average stays small even as the window
  // scrolls (the terminal scrolls the band; only the new row is drawn).
  std::size_t total = 0;
  const int entries = 3000;
  for (int i = 2; i <= entries + 1; ++i) {
    print_entry(s, i);
    const std::string f = r.frame(s);
    total += f.size();
    e.feed(f);
  }
  ASSERT_TRUE(shows(e, s));
  EXPECT_LT(total / entries, 80u) << "bytes per entry: " << total / entries;

  // Many entries in one frame cost at most a redraw of the window.
  for (int i = 0; i < 5000; ++i) print_entry(s, i);
  const std::string burst = r.frame(s);
  e.feed(burst);
  ASSERT_TRUE(shows(e, s));
  EXPECT_LT(burst.size(), 9u * 80u + 200u) << burst.size();
}

TEST(ScreenRendererTest, ControlBytesOfAListingLineShowAsGlyphs) {
  TextScreen s;
  ScreenRenderer r;
  Emulator e;
  draw_boxes(s);
  e.feed(r.frame(s));
  // ESC, BEL, backspace, SO, NUL and DEL as a listing line could hold them; the model
  // acts on none of these, so they are cells.
  const std::string line("A\x1b[2J\x08\x0e\x00\x7f\x1bZ", 11);
  s.print_text(line, End::end_line);
  const std::string f = r.frame(s);
  e.feed(f);
  ASSERT_TRUE(shows(e, s));
  EXPECT_EQ(e.bells(), 0);
  const std::u32string row = e.row(9);
  EXPECT_EQ(row.substr(0, 11), U"A\u2190[2J\u25d8\u266b \u2302\u2190Z");
  for (std::size_t i = 0; i < f.size(); ++i) {
    const auto b = static_cast<unsigned char>(f[i]);
    if (b == 0x1b) {
      ASSERT_LT(i + 1, f.size());
      EXPECT_EQ(f[i + 1], '[') << "only the renderer's own sequences start with ESC";
    } else {
      EXPECT_TRUE(b >= 0x20 || b == '\r' || b == '\n') << "raw control byte " << int(b);
    }
  }
  // The line's own "ESC [ 2 J" did not clear the emulator.
  EXPECT_EQ(e.row(1)[0], U'\u2588');
}

// The end's clear, every cell a blank in one attribute: one erase of the terminal, and
// the emulator shows exactly the model.
TEST(ScreenRendererTest, AScreenOfBlanksIsOneErase) {
  TextScreen s;
  ScreenRenderer r;
  Emulator e;
  draw_boxes(s);
  for (int i = 0; i < 40; ++i) print_entry(s, i);
  e.feed(r.frame(s));
  s.set_text_window(first_row, last_row);
  s.set_colour(Colour::bright_white, Colour::black);
  s.clear_text_window();
  const std::string f = r.frame(s);
  e.feed(f);
  ASSERT_TRUE(shows(e, s));
  EXPECT_NE(f.find(esc::erase_display), std::string::npos);
  EXPECT_LT(f.size(), 60u) << f.size();
  // A screen that is not all blanks is drawn cell by cell as before.
  s.print_text("X", End::stay);
  const std::string g = r.frame(s);
  e.feed(g);
  ASSERT_TRUE(shows(e, s));
  EXPECT_EQ(g.find(esc::erase_display), std::string::npos);
}

// Where a cut in the output must end for the terminal to be between sequences.
TEST(ScreenRendererTest, TheEndOfTheSequenceACutFallsIn) {
  const std::string out = "ab\x1b[12;3H\xe2\x96\x88\x1b(Bc\x1b[?2026l";
  const struct {
    std::size_t at, end;
  } table[] = {
      {0, 0}, {1, 1}, {2, 2},            // between characters
      {3, 9}, {4, 9}, {8, 9}, {9, 9},    // inside the cursor position, and after it
      {10, 12}, {11, 12}, {12, 12},      // inside the block glyph
      {13, 15}, {14, 15}, {15, 15},      // inside the designation
      {17, 24}, {23, 24}, {24, 24},      // inside the private mode
  };
  for (const auto& row : table) EXPECT_EQ(sequence_end(out, row.at), row.end) << row.at;
  EXPECT_EQ(sequence_end("\x1b[3", 2), 3u);  // cut short: up to what there is
}

// A VT100 or VT220: no colours, the bright ones bold; the box in the VT's own line
// drawing, and ASCII again after it, at every end too.
TEST(ScreenRendererTest, AVtGetsBoldForTheBrightColoursAndItsLineDrawing) {
  TextScreen s;
  ScreenRenderer r(RenderStyle{false, false, ascii_glyphs()});
  Emulator e;
  draw_boxes(s);
  s.set_colour(Colour::bright_white, Colour::black);
  s.print_text("caf\x82", End::end_line);
  const std::string f = r.frame(s);
  e.feed(f);
  EXPECT_EQ(e.row(1), U"\u2592" + std::u32string(78, U'\u23BA') + U"\u2592");
  EXPECT_EQ(e.row(18), U"\u2592" + std::u32string(78, U'\u23BD') + U"\u2592");
  EXPECT_EQ(e.row(9).substr(0, 4), U"cafe");
  EXPECT_TRUE(e.cell(9, 1).bold);
  for (unsigned char c : f) EXPECT_LT(c, 0x80);
  // Every SGR: reset, bold, blink or reverse, never a colour.
  for (std::size_t at = f.find("\x1b["); at != std::string::npos; at = f.find("\x1b[", at + 1)) {
    const std::size_t end = f.find_first_not_of("0123456789;", at + 2);
    if (end == std::string::npos || f[end] != 'm') continue;
    std::string params = f.substr(at + 2, end - at - 2) + ";";
    for (std::size_t p = 0, q; (q = params.find(';', p)) != std::string::npos; p = q + 1) {
      const std::string one = params.substr(p, q - p);
      EXPECT_TRUE(one == "0" || one == "1" || one == "5" || one == "7") << "SGR " << one;
    }
  }
  // Whatever charset the frame left, the end leaves ASCII.
  const std::string end = r.restore(s);
  e.feed(end + "a");
  EXPECT_EQ(e.row(10)[0], U'a');
}

TEST(ScreenRendererTest, CursorShapesAndVisibility) {
  const struct {
    CursorShape shape;
    bool linux_console;
    std::string_view sequence;
  } table[] = {
      {CursorShape::underline, false, esc::shape_underline},
      {CursorShape::half_block, false, esc::shape_block},
      {CursorShape::underline, true, esc::linux_shape_underline},
      {CursorShape::half_block, true, esc::linux_shape_half},
  };
  for (const auto& row : table) {
    TextScreen s;
    ScreenRenderer r(row.linux_console);
    Emulator e;
    draw_boxes(s);
    const std::string first = r.frame(s);
    e.feed(first);
    EXPECT_FALSE(e.cursor_visible());
    s.print_text("NAME", End::stay);
    s.show_cursor(row.shape);
    const std::string f = r.frame(s);
    e.feed(f);
    EXPECT_NE(f.find(row.sequence), std::string::npos);
    EXPECT_TRUE(e.cursor_visible());
    EXPECT_EQ(e.cursor_row(), 9);
    EXPECT_EQ(e.cursor_col(), 5);
    s.show_cursor(CursorShape::hidden);
    e.feed(r.frame(s));
    EXPECT_FALSE(e.cursor_visible());
    const std::string back = r.restore(s);
    EXPECT_NE(back.find(row.linux_console ? esc::linux_shape_default : esc::shape_default),
              std::string::npos);
    e.feed(back);
    EXPECT_TRUE(e.cursor_visible());
  }
}

TEST(ScreenRendererTest, SmallTerminalsShowWhatFitsAndANote) {
  const struct {
    int rows, cols;
    int drawn_rows, drawn_cols;
    int note_row;  // 0: none
  } table[] = {
      {24, 80, 24, 80, 0},
      {24, 132, 24, 80, 0},
      {20, 60, 19, 60, 20},
      {25, 79, 24, 79, 25},
      {30, 70, 25, 70, 26},
      {50, 200, 25, 80, 0},
  };
  for (const auto& row : table) {
    TextScreen s;
    ScreenRenderer r;
    r.resize({row.rows, row.cols});
    Emulator e(row.rows, row.cols);
    draw_boxes(s);
    for (int i = 0; i < 40; ++i) print_entry(s, i);
    s.toggle_key_row();
    e.feed(r.frame(s));
    EXPECT_TRUE(shows(e, s, row.drawn_rows, row.drawn_cols)) << row.rows << "x" << row.cols;
    EXPECT_EQ(e.lines_scrolled_off(), 0);
    if (row.note_row) {
      std::string note;
      for (char32_t ch : e.row(row.note_row)) note += static_cast<char>(ch);
      const std::string want = "zerobyte needs a terminal of 80x25; this one is " +
                               std::to_string(row.cols) + "x" + std::to_string(row.rows);
      EXPECT_EQ(note.substr(0, std::min<std::size_t>(want.size(), note.size())),
                want.substr(0, std::min<std::size_t>(want.size(), row.cols)));
      e.feed(r.restore(s));
      EXPECT_EQ(e.row(row.note_row), std::u32string(row.cols, U' ')) << "note erased";
    } else {
      EXPECT_EQ(r.size_note(), "");
    }
  }
}

TEST(ScreenRendererTest, ResizeRedrawsEverything) {
  TextScreen s;
  ScreenRenderer r;
  Emulator e;
  draw_boxes(s);
  e.feed(r.frame(s));
  Emulator fresh;  // a terminal that reflowed or lost its contents
  r.resize({25, 80});
  const std::string all = r.frame(s);
  EXPECT_GT(all.size(), 2000u);
  fresh.feed(all);
  EXPECT_TRUE(shows(fresh, s));
}

TEST(ScreenRendererTest, PlainTextLandsAtTheModelsCursorAndStays) {
  TextScreen s;
  ScreenRenderer r;
  Emulator e;
  draw_boxes(s);
  s.print_text("abc", End::stay);
  e.feed(r.frame(s));
  e.feed(r.plain(s, "*Break*"));
  std::u32string row = e.row(9);
  EXPECT_EQ(row.substr(0, 10), U"abc*Break*");
  e.feed(r.plain(s, "\r\nHit any key to return to system"));
  EXPECT_EQ(e.row(10).substr(0, 32), U"Hit any key to return to system ");
  // A later frame of an unchanged model leaves the texts alone, and so does the end.
  e.feed(r.frame(s));
  e.feed(r.restore(s));
  EXPECT_EQ(e.row(9).substr(0, 10), U"abc*Break*");
  EXPECT_EQ(e.cursor_row(), 10);
  EXPECT_EQ(e.cursor_col(), 32);
  EXPECT_TRUE(e.cursor_visible());
}

TEST(ScreenRendererTest, RestoreLeavesTheCursorAtTheModelsCursor) {
  TextScreen s;
  ScreenRenderer r;
  Emulator e;
  draw_boxes(s);
  s.set_text_window(Row(1), Row(25));
  s.set_colour(Colour(15), Colour(0));
  s.clear_text_window();
  e.feed(r.frame(s));
  const std::string back = r.restore(s);
  e.feed(back);
  EXPECT_EQ(e.cursor_row(), 1);
  EXPECT_EQ(e.cursor_col(), 1);
  EXPECT_TRUE(e.cursor_visible());
  EXPECT_NE(back.find(esc::attr_reset), std::string::npos);
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(e.row(row), std::u32string(80, U' '));
}

}  // namespace
}  // namespace zb
