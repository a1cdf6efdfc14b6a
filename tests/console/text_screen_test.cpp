/*
 * Pins down the text screen model: how numbers are formatted, where printed items and control
 * bytes leave the cursor, what scrolling, clearing and colour changes touch, and how changes reach
 * the display. Many tests state the expected cursor or cells outright. Several others drive two
 * screens through the same steps, one by the quick way and one by a plainer way, and compare them.
 * The last group does this for entries that the model may keep and draw later, where the moment of
 * a read or a copy matters.
 */
#include "console/text_screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "console/failure.h"
#include "support/printers.h"

namespace zb {
namespace {

std::string rep(char c, int n) { return std::string(static_cast<std::size_t>(n), c); }

// Records what the model asks of its display.
class RecordingDisplay final : public Display {
 public:
  void present(const TextScreen&, bool urgent) override { presents.push_back(urgent); }
  void bell() override { ++bells; }
  void write_plain(std::string_view text) override { plain += text; }
  std::vector<bool> presents;
  int bells = 0;
  std::string plain;
};

// A screen as the session leaves it after its first clear: every row filled with a
// letter of its own, so any row that moves or is blanked shows.
TextScreen lettered_screen() {
  // The window is opened to row 25 so that the bottom row gets its letter too, from 'A' on row 1
  // to 'Y' on row 25. End::stay matters on the last row: a line end there would scroll the window
  // and lose row 1. The window is left at rows 1 to 25, so tests that need a smaller one set it
  // themselves.
  TextScreen s;
  s.set_text_window(Row(1), Row(25));
  for (int r = 1; r <= 25; ++r) {
    s.set_cursor(Row(r), Column(1));
    s.print_text(rep(static_cast<char>('A' + r - 1), 80), End::stay);
  }
  return s;
}

// A number starts with a blank or a minus, and negative zero counts as zero. Plain form has at
// most seven digits before the point or seven places after it: 1e-7 is just short enough, while
// 1.5e-7 would need eight places and gets an exponent. The largest float lies slightly below the
// literal 3.4028235e38, so its seventh digit is not rounded up although the literal ends in 5.
TEST(FormatNumberTest, PlainAndExponentForms) {
  const struct {
    float value;
    const char* text;
  } table[] = {
      {1, " 1"},
      {10, " 10"},
      {9'999'999, " 9999999"},
      {10'000'000, " 1E+07"},
      {0, " 0"},
      {-0.0f, " 0"},
      {0.5f, " .5"},
      {-2.5f, "-2.5"},
      {0.0125f, " .0125"},
      {0.01234567f, " 1.234567E-02"},
      {-1, "-1"},
      {123456, " 123456"},
      {1'234'567, " 1234567"},
      // The largest whole number shown in digits, and the first one shown with an exponent.
      {9'999'999, " 9999999"},
      {-9'999'999, "-9999999"},
      {10'000'000, " 1E+07"},
      {2.5f, " 2.5"},
      // Eight digits round to seven; the dropped digit 5 rounds up.
      {12'345'645, " 1.234565E+07"},
      {12'345'644, " 1.234564E+07"},
      {16'777'216, " 1.677722E+07"},
      // Rounding up to a power of ten carries into the exponent.
      {0.01f, " .01"},  // 0.0099999997...
      {1e11f, " 1E+11"},  // 99999997952
      {1e-7f, " .0000001"},
      {1e-8f, " 1E-08"},
      {1.5e-7f, " 1.5E-07"},
      {0.1f, " .1"},
      {0.3333333f, " .3333333"},
      {100'000'000, " 1E+08"},
      {1e20f, " 1E+20"},
      {-3.4028235e38f, "-3.402823E+38"},
      {1e-30f, " 1E-30"},
  };
  for (const auto& row : table) EXPECT_EQ(format_number(row.value), row.text) << row.value;
}

// Where the cursor ends after a script of operations in the window rows 9 to 17.
TEST(TextScreenTest, PlacementRules) {
  using Script = std::function<void(TextScreen&)>;
  // The row and column say where the cursor must end, after a start at row 9, column 1. Column 81
  // is a real cursor position: the row is full, but the next one is not begun until something more
  // has to be drawn or the item ends the line.
  const struct {
    const char* name;
    Script script;
    int row;
    int col;
  } table[] = {
      {"80 bytes with end_line give one row",
       [](TextScreen& s) { s.print_text(rep('x', 80), End::end_line); }, 10, 1},
      {"80 bytes with stay leave column 81",
       [](TextScreen& s) { s.print_text(rep('x', 80), End::stay); }, 9, 81},
      {"empty item with end_line at column 81 moves one row",
       [](TextScreen& s) {
         s.print_text(rep('x', 80), End::stay);
         s.print_text("", End::end_line);
       },
       10, 1},
      {"a byte at column 81 goes to the next row",
       [](TextScreen& s) {
         s.print_text(rep('x', 80), End::stay);
         s.write_byte('y');
       },
       10, 2},
      {"items of 1, 62 and 17 bytes fit one row",
       [](TextScreen& s) {
         // The first two items leave columns 2 and 64. From column 64 there are 81 - 64 = 17 cells
         // left, so the last item just fits and its line end goes to row 10.
         s.print_text("a", End::stay);
         s.print_text(rep('b', 62), End::stay);
         s.print_text(rep('c', 17), End::end_line);
       },
       10, 1},
      {"an item that does not fit starts the next row",
       [](TextScreen& s) {
         // After 12 bytes the cursor is at column 13 with 68 cells left. The 70 bytes do not fit
         // and move to row 10 as a whole, ending at column 71, instead of being split.
         s.print_text(rep('a', 12), End::stay);
         s.print_text(rep('b', 70), End::stay);
       },
       10, 71},
      {"100 bytes at column 1 wrap by the glyph rule",
       [](TextScreen& s) { s.print_text(rep('a', 100), End::stay); }, 10, 21},
      {"next_zone from column 1", [](TextScreen& s) { s.print_text("", End::next_zone); }, 9,
       15},
      {"next_zone from column 15",
       [](TextScreen& s) { s.print_text(rep('a', 14), End::next_zone); }, 9, 29},
      {"next_zone from column 56 writes one blank",
       [](TextScreen& s) { s.print_text(rep('a', 55), End::next_zone); }, 9, 57},
      {"next_zone from column 57 starts a new row",
       [](TextScreen& s) { s.print_text(rep('a', 56), End::next_zone); }, 10, 1},
      {"next_zone from column 70 starts a new row",
       [](TextScreen& s) { s.print_text(rep('a', 69), End::next_zone); }, 10, 1},
      {"next_zone from column 81 starts a new row",
       [](TextScreen& s) { s.print_text(rep('a', 80), End::next_zone); }, 10, 1},
      {"tab from column 1", [](TextScreen& s) { s.print_text("\t", End::stay); }, 9, 9},
      {"tab from column 9 writes a whole stop",
       [](TextScreen& s) { s.print_text(rep('a', 8) + "\t", End::stay); }, 9, 17},
      {"tab from column 74 stops at column 81",
       [](TextScreen& s) { s.print_text(rep('a', 73) + "\t", End::stay); }, 9, 81},
      {"tab from column 81 wraps first",
       [](TextScreen& s) {
         s.print_text(rep('a', 80), End::stay);
         s.set_cursor(Row(9), Column(81));
         s.print_text("\t", End::stay);
       },
       10, 9},
      {"CR and LF each start a row",
       [](TextScreen& s) { s.print_text("ab\rcd\nef", End::stay); }, 11, 3},
      {"0x0B goes home", [](TextScreen& s) { s.print_text("ab\ncd\x0b", End::stay); }, 9, 1},
      {"0x1C moves right", [](TextScreen& s) { s.print_text("ab\x1c", End::stay); }, 9, 4},
      {"0x1C from column 80 goes to the next row",
       [](TextScreen& s) {
         s.set_cursor(Row(9), Column(80));
         s.print_text("\x1c", End::stay);
       },
       10, 1},
      {"0x1C at column 81 acts after the fit rule's new row",
       [](TextScreen& s) {
         // If the byte itself did the wrap, the cursor would end at column 1 of row 10. The fit
         // rule has already moved it there, so the step to the right ends at column 2.
         s.print_text(rep('a', 80), End::stay);
         s.print_text("\x1c", End::stay);
       },
       10, 2},
      {"0x1C on the bottom row at column 80 stays",
       [](TextScreen& s) {
         s.set_cursor(Row(17), Column(80));
         s.print_text("\x1c", End::stay);
       },
       17, 80},
      {"0x1D from column 1 goes to column 80 above",
       [](TextScreen& s) { s.print_text("\n\x1d", End::stay); }, 9, 80},
      {"0x1D on the top row at column 1 stays",
       [](TextScreen& s) { s.print_text("\x1d", End::stay); }, 9, 1},
      {"0x1D moves left", [](TextScreen& s) { s.print_text("abc\x1d", End::stay); }, 9, 3},
      {"0x1E on the top row stays", [](TextScreen& s) { s.print_text("ab\x1e", End::stay); },
       9, 3},
      {"0x1E moves up", [](TextScreen& s) { s.print_text("\n\nab\x1e", End::stay); }, 10, 3},
      {"0x1F moves down", [](TextScreen& s) { s.print_text("ab\x1f", End::stay); }, 10, 3},
      {"0x1F on the bottom row stays",
       [](TextScreen& s) {
         s.set_cursor(Row(17), Column(5));
         s.print_text("\x1f", End::stay);
       },
       17, 5},
      {"the fit rule counts control bytes",
       [](TextScreen& s) {
         // 70 bytes leave column 71 with 10 cells. The 11 control bytes draw nothing, yet they
         // count as 11, so the item starts on row 10 at column 1. The first byte moves up to row 9
         // and the other ten stay there. Without the count the column would still be 71.
         s.print_text(rep('a', 70), End::stay);
         s.print_text(std::string(11, '\x1e'), End::stay);
       },
       9, 1},
      {"new_line on the bottom row stays there",
       [](TextScreen& s) {
         for (int i = 0; i < 20; ++i) s.new_line();
       },
       17, 1},
      {"an item at column 81 of the bottom row scrolls first",
       [](TextScreen& s) {
         // The first item fills row 17 and stops at column 81 without scrolling. The scroll comes
         // with the next item, which then goes to column 1 of the freed row.
         s.set_cursor(Row(17), Column(1));
         s.print_text(rep('a', 80), End::stay);
         s.print_text("b", End::stay);
       },
       17, 2},
      {"three 19-column entries fill a row",
       [](TextScreen& s) {
         // A number takes 3 columns with its blanks and the text 16, so an entry is 19 wide. The
         // first entry ends at column 20 and the second at 48, from where the next zones are 29
         // and 57. The third ends at 76, past the start of the last zone, and so goes to a new
         // row.
         for (float n : {1.0f, 2.0f, 3.0f}) {
           s.print_number(n, End::stay);
           s.print_text("    COMMAND.COM ", End::next_zone);
         }
       },
       10, 1},
  };
  for (const auto& row : table) {
    TextScreen s;
    s.set_text_window(Row(9), Row(17));
    row.script(s);
    EXPECT_EQ(s.cursor_row(), Row(row.row)) << row.name;
    EXPECT_EQ(s.cursor_col(), Column(row.col)) << row.name;
  }
}

// Whole numbers take a shorter way to the screen than the others; both print the
// formatted number and one blank as one item.
TEST(TextScreenTest, PrintNumberPrintsTheFormattedNumberAndABlank) {
  const float values[] = {0,           -0.0f,        1,     -1,    9'999'999, -9'999'999, 10'000'000, 2.5f,
                          -2.5f,       1e-30f,       1e20f, 0.1f,  16'777'216,
                          std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                          std::numeric_limits<float>::quiet_NaN()};
  for (float value : values) {
    TextScreen s;
    s.set_text_window(Row(9), Row(17));
    s.set_cursor(Row(9), Column(1));
    s.print_number(value, End::stay);
    const std::string expected = format_number(value) + " ";
    // One character more than the print is compared, so a stray glyph after the closing blank
    // would show. For the value 1 the print is 3 bytes long, and the cursor must be at column 4.
    EXPECT_EQ(s.row_text(Row(9)).substr(0, expected.size() + 1), expected + " ") << value;
    EXPECT_EQ(s.cursor_col(), Column(static_cast<int>(expected.size()) + 1)) << value;
  }
}

// A number and a text printed as one print leave the screen as the two prints do, from
// anywhere in the window: at a row's end, on the bottom row, with a control byte.
TEST(TextScreenTest, NumberAndTextInOnePrintAreTheTwoPrints) {
  const float values[] = {1, 99, 123456, 9'999'999, 16'777'216, 2.5f};
  const std::string texts[] = {"    COMMAND.COM ", "    A. ", "", std::string(70, 'x'), "    B\x07C "};
  const End ends[] = {End::next_zone, End::stay, End::end_line};
  std::mt19937 random(20270102);
  for (int round = 0; round < 2000; ++round) {
    TextScreen one;
    one.set_text_window(Row(9), Row(17));
    one.set_cursor(Row(9 + static_cast<int>(random() % 9)), Column(1 + static_cast<int>(random() % 81)));
    TextScreen two(one);
    const float value = values[random() % std::size(values)];
    const std::string& text = texts[random() % std::size(texts)];
    const End end = ends[random() % std::size(ends)];
    one.print_number_and_text(value, text, end);
    // The number and the text are two items, and the fit rule is applied to each. From column 75
    // the number 99 takes 4 cells and leaves column 79, but a text of 70 bytes then goes to the
    // next row. A joint print that measured both as one item would take the number down too.
    two.print_number(value, End::stay);
    two.print_text(text, end);
    for (Row r = first_row; r <= last_row; ++r) ASSERT_EQ(one.row_text(r), two.row_text(r)) << round;
    ASSERT_EQ(one.cursor_row(), two.cursor_row()) << round;
    ASSERT_EQ(one.cursor_col(), two.cursor_col()) << round;
  }
}

TEST(TextScreenTest, EntriesLandInZonesAtColumns1_29_57) {
  TextScreen s;
  s.set_text_window(Row(9), Row(17));
  for (float n = 1; n <= 4; ++n) {
    s.print_number(n, End::stay);
    s.print_text("    COMMAND.COM ", End::next_zone);
  }
  const std::string row9 = s.row_text(Row(9));
  EXPECT_EQ(row9.substr(0, 19), " 1     COMMAND.COM ");
  EXPECT_EQ(row9.substr(28, 19), " 2     COMMAND.COM ");
  EXPECT_EQ(row9.substr(56, 19), " 3     COMMAND.COM ");
  EXPECT_EQ(s.row_text(Row(10)).substr(0, 19), " 4     COMMAND.COM ");
  EXPECT_EQ(s.cursor_row(), Row(10));
  EXPECT_EQ(s.cursor_col(), Column(29));
}

TEST(TextScreenTest, SevenFullRowsFillAnEightRowWindowWithoutScrolling) {
  TextScreen s;
  s.set_text_window(Row(1), Row(8));
  // Each item fills its row and the line end moves down once, so seven of them reach row 8. If a
  // full row and its line end counted as two moves, the window would scroll and row 1 would lose
  // its text.
  for (int i = 0; i < 7; ++i) s.print_text(rep(static_cast<char>('1' + i), 80), End::end_line);
  for (int r = 1; r <= 7; ++r) EXPECT_EQ(s.row_text(Row(r)), rep(static_cast<char>('0' + r), 80));
  EXPECT_EQ(s.cursor_row(), Row(8));
  EXPECT_EQ(s.cursor_col(), Column(1));
}

TEST(TextScreenTest, ScrollingStaysInsideTheWindow) {
  TextScreen s = lettered_screen();
  // Set before the scroll, because the blank row that comes in takes the colour in force at that
  // moment.
  s.set_colour(Colour(14), Colour(0));
  s.set_text_window(Row(9), Row(17));
  s.set_cursor(Row(17), Column(1));
  s.new_line();
  for (int r = 1; r <= 25; ++r) {
    if (r >= 9 && r < 17) {
      // A scrolled row shows the letter of the row below it: row 9 held 'I' and now holds 'J',
      // which is 'A' + 9.
      EXPECT_EQ(s.row_text(Row(r)), rep(static_cast<char>('A' + r), 80)) << r;
    } else if (r == 17) {
      EXPECT_EQ(s.row_text(Row(r)), rep(' ', 80));
      EXPECT_EQ(s.cell(Row(17), Column(1)).attr, 14);
    } else {
      EXPECT_EQ(s.row_text(Row(r)), rep(static_cast<char>('A' + r - 1), 80)) << r;
    }
  }
}

TEST(TextScreenTest, OneRowWindowScrollsToBlank) {
  TextScreen s = lettered_screen();
  s.set_text_window(Row(5), Row(5));
  s.scroll_window();
  EXPECT_EQ(s.row_text(Row(5)), rep(' ', 80));
  EXPECT_EQ(s.row_text(Row(4)), rep('D', 80));
  EXPECT_EQ(s.row_text(Row(6)), rep('F', 80));
}

TEST(TextScreenTest, ClearBlanksTheWindowAndRow25Only) {
  TextScreen s = lettered_screen();
  s.set_colour(Colour(14), Colour(0));
  s.set_text_window(Row(9), Row(17));
  s.print_text("abc", End::stay);
  s.clear_text_window();
  for (int r = 1; r <= 25; ++r) {
    const bool blanked = (r >= 9 && r <= 17) || r == 25;
    EXPECT_EQ(s.row_text(Row(r)), blanked ? rep(' ', 80) : rep(static_cast<char>('A' + r - 1), 80))
        << r;
    if (blanked) {
      EXPECT_EQ(s.cell(Row(r), Column(80)).attr, 14) << r;
    }
  }
  EXPECT_EQ(s.cursor_row(), Row(9));
  EXPECT_EQ(s.cursor_col(), Column(1));
}

TEST(TextScreenTest, FirstClearBlanksTheWholeScreen) {
  TextScreen s;
  EXPECT_EQ(s.window_top(), Row(1));
  EXPECT_EQ(s.window_bottom(), Row(24));
  EXPECT_EQ(s.attribute(), 7);
  s.set_colour(Colour(11), Colour(0));
  s.clear_text_window();
  for (int r = 1; r <= 25; ++r) {
    for (int c = 1; c <= 80; ++c) ASSERT_EQ(s.cell(Row(r), Column(c)), (Cell{' ', 11})) << r << "," << c;
  }
}

TEST(TextScreenTest, FormFeedClearsLikeClearTextWindow) {
  TextScreen s = lettered_screen();
  s.set_text_window(Row(9), Row(17));
  // The literal is in two parts because c and d are hexadecimal digits, which would otherwise be
  // read as part of the escape. The item goes on after the clear: "ab" is wiped and "cd" is drawn
  // from the window's top left corner.
  s.print_text("ab\x0c" "cd", End::stay);
  EXPECT_EQ(s.row_text(Row(9)), "cd" + rep(' ', 78));
  EXPECT_EQ(s.row_text(Row(25)), rep(' ', 80));
  EXPECT_EQ(s.row_text(Row(18)), rep('R', 80));
  EXPECT_EQ(s.cursor_col(), Column(3));
}

TEST(TextScreenTest, KeyRowIsDrawnByToggleAndEveryClear) {
  const std::string key_row = "1" + rep(' ', 7) + "2" + rep(' ', 7) + "3" + rep(' ', 7) + "4" +
                              rep(' ', 7) + "5" + rep(' ', 7) + "6" + rep(' ', 7) + "7" +
                              rep(' ', 7) + "8" + rep(' ', 7) + "9" + rep(' ', 7) + "10" +
                              rep(' ', 6);
  TextScreen s = lettered_screen();
  s.set_text_window(Row(9), Row(17));
  s.set_cursor(Row(12), Column(7));
  s.set_colour(Colour(11), Colour(0));
  // The key row lies outside the window here. Drawing it takes the present colour but must leave
  // the cursor where the text was going on.
  s.toggle_key_row();
  EXPECT_TRUE(s.key_row_shown());
  EXPECT_EQ(s.row_text(Row(25)), key_row);
  EXPECT_EQ(s.cell(Row(25), Column(80)).attr, 11);
  EXPECT_EQ(s.cursor_row(), Row(12));
  EXPECT_EQ(s.cursor_col(), Column(7));

  s.set_colour(Colour(14), Colour(0));
  s.clear_text_window();
  EXPECT_EQ(s.row_text(Row(25)), key_row);
  EXPECT_EQ(s.cell(Row(25), Column(1)).attr, 14);

  // Row 25 now belongs to the window too, and the clear must still end with the key row on it, not
  // with a blank row.
  s.set_text_window(Row(1), Row(25));  // still allowed with the key row shown
  s.clear_text_window();
  EXPECT_EQ(s.row_text(Row(25)), key_row);

  s.toggle_key_row();
  EXPECT_FALSE(s.key_row_shown());
  EXPECT_EQ(s.row_text(Row(25)), rep(' ', 80));
}

TEST(TextScreenTest, CellsKeepTheirColourAfterSetColour) {
  TextScreen s;
  s.set_text_window(Row(9), Row(17));
  s.set_colour(Colour(11), Colour(0));
  s.print_text("ab", End::stay);
  s.set_colour(Colour(14), Colour(0));
  s.print_text("c", End::stay);
  EXPECT_EQ(s.cell(Row(9), Column(1)).attr, 11);
  EXPECT_EQ(s.cell(Row(9), Column(3)).attr, 14);
  // Foreground 20 is 16 + 4: from 16 on the blink bit 0x80 is set, and the low four bits give the
  // colour. Background 3 is shifted to 0x30, which makes 0xB4 in all. Further down, 31 gives blink
  // and 15, and background 15 becomes 7, so that attribute is 0xFF.
  s.set_colour(Colour(20), Colour(3));  // blinking 4 on 3
  s.print_text("d", End::stay);
  EXPECT_EQ(s.cell(Row(9), Column(4)).attr, 0x80 | 0x30 | 4);
  s.set_colour(Colour(31), Colour(15));  // background modulo 8
  EXPECT_EQ(s.attribute(), 0x80 | 0x70 | 15);
}

TEST(TextScreenTest, ControlGlyphsAreDrawnNotActedOn) {
  TextScreen s;
  s.set_text_window(Row(9), Row(17));
  // The length is given because the text starts with a zero byte, at which a plain C string would
  // end.
  const std::string text = std::string("\x00\x01\x06\x08\x0e\x1b\x7f\xdb\xdf\xdc", 10);
  s.print_text(text, End::stay);
  for (std::size_t i = 0; i < text.size(); ++i) {
    EXPECT_EQ(s.cell(Row(9), Column(static_cast<int>(i) + 1)).glyph, static_cast<std::uint8_t>(text[i]));
  }
  EXPECT_EQ(s.cursor_col(), Column(11));
}

TEST(TextScreenTest, BellByteRingsWithoutMoving) {
  TextScreen s;
  RecordingDisplay display;
  s.attach(&display);
  s.set_text_window(Row(9), Row(17));
  s.print_text("a\x07" "b", End::stay);
  EXPECT_EQ(display.bells, 1);
  EXPECT_EQ(s.row_text(Row(9)).substr(0, 3), "ab ");
}

TEST(TextScreenTest, IllegalWindowOrColourFailsWith5AndChangesNothing) {
  using Script = std::function<void(TextScreen&)>;
  const struct {
    const char* name;
    Script script;
  } table[] = {
      {"top 0", [](TextScreen& s) { s.set_text_window(Row(0), Row(5)); }},
      {"top above bottom", [](TextScreen& s) { s.set_text_window(Row(10), Row(9)); }},
      {"bottom 26", [](TextScreen& s) { s.set_text_window(Row(1), Row(26)); }},
      {"foreground 32", [](TextScreen& s) { s.set_colour(Colour(32), Colour(0)); }},
      {"background 16", [](TextScreen& s) { s.set_colour(Colour(7), Colour(16)); }},
      {"negative foreground", [](TextScreen& s) { s.set_colour(Colour(-1), Colour(0)); }},
  };
  for (const auto& row : table) {
    TextScreen s = lettered_screen();
    s.set_text_window(Row(9), Row(17));
    s.set_colour(Colour(13), Colour(0));
    s.print_text("abc", End::stay);
    // A refused call must not leave half a change behind, so window, cursor, colours and text are
    // compared with the state before it. The cursor is at column 4 because of the three bytes
    // printed.
    const TextScreen before = s;
    try {
      row.script(s);
      ADD_FAILURE() << row.name << ": no failure";
    } catch (const RaisedFailure& raised) {
      EXPECT_EQ(raised.failure, failure::illegal_function_call) << row.name;
    }
    EXPECT_EQ(s.window_top(), Row(9)) << row.name;
    EXPECT_EQ(s.window_bottom(), Row(17)) << row.name;
    EXPECT_EQ(s.cursor_row(), Row(9)) << row.name;
    EXPECT_EQ(s.cursor_col(), Column(4)) << row.name;
    EXPECT_EQ(s.attribute(), 13) << row.name;
    EXPECT_EQ(s.foreground(), Colour(13)) << row.name;
    for (int r = 1; r <= 25; ++r) EXPECT_EQ(s.row_text(Row(r)), before.row_text(Row(r))) << row.name;
  }
}

// The one-step write of a plain item must match drawing it byte by byte.
TEST(TextScreenTest, PlainItemsMatchByteByByteDrawing) {
  std::mt19937 rng(7);
  TextScreen fast, slow;
  for (TextScreen* s : {&fast, &slow}) s->set_text_window(Row(9), Row(17));
  for (int i = 0; i < 2000; ++i) {
    const int length = std::uniform_int_distribution<int>(0, 90)(rng);
    std::string text;
    for (int k = 0; k < length; ++k) {
      // Starting at 0x20 keeps out the bytes that are acted on. Lengths from 0 to 90 cover empty
      // items, items that just fill a row and items longer than one.
      text += static_cast<char>(std::uniform_int_distribution<int>(0x20, 0xFF)(rng));
    }
    // The end kind is drawn by its underlying value, so the range 0 to 2 has to follow the
    // enumerators of End.
    const End end = static_cast<End>(std::uniform_int_distribution<int>(0, 2)(rng));
    fast.print_text(text, end);

    // The same item by the rules: fit rule, glyph rule, end kind.
    if (static_cast<int>(text.size()) > 81 - slow.cursor_col().value() && slow.cursor_col() > Column(1)) {
      // An item too long for the rest of the row starts a new one, except at column 1, where that
      // would gain nothing: a 90-byte item wraps from there instead.
      slow.new_line();
    }
    for (char ch : text) slow.write_byte(static_cast<std::uint8_t>(ch));
    // An empty item passes the fit rule, as 0 is not more than the cells left, so this applies the
    // end kind alone.
    slow.print_text("", end);

    ASSERT_EQ(fast.cursor_row(), slow.cursor_row()) << i;
    ASSERT_EQ(fast.cursor_col(), slow.cursor_col()) << i;
    for (int r = 1; r <= 25; ++r) {
      for (int c = 1; c <= 80; ++c) ASSERT_EQ(fast.cell(Row(r), Column(c)), slow.cell(Row(r), Column(c))) << i;
    }
  }
}

TEST(TextScreenTest, AControlByteAnywhereInAnItemIsActedOn) {
  // Wherever the control byte stands, in the first eight bytes or past them, the item is
  // drawn as its bytes one at a time would be.
  const char controls[] = {'\x07', '\x09', '\x0a', '\x0b', '\x0d', '\x1c', '\x1d', '\x1e', '\x1f'};
  for (const char control : controls) {
    for (int length = 1; length <= 24; ++length) {
      for (int at = 0; at < length; ++at) {
        std::string text = rep('A', length);
        text[static_cast<std::size_t>(at)] = control;
        TextScreen item, bytes;
        // Starting at column 3 with at most 24 bytes, the item has room on its row. The fit rule
        // must stay out of this comparison, since one screen is given a long item and the other
        // gets items of one byte.
        for (TextScreen* s : {&item, &bytes}) {
          s->set_text_window(Row(9), Row(17));
          s->print_text("ZB", End::stay);
        }
        item.print_text(text, End::stay);
        for (const char ch : text) bytes.print_text(std::string(1, ch), End::stay);
        ASSERT_EQ(item.cursor_row(), bytes.cursor_row()) << int(control) << " " << length << " " << at;
        ASSERT_EQ(item.cursor_col(), bytes.cursor_col()) << int(control) << " " << length << " " << at;
        for (int r = 1; r <= 25; ++r) {
          for (int c = 1; c <= 80; ++c) ASSERT_EQ(item.cell(Row(r), Column(c)), bytes.cell(Row(r), Column(c)));
        }
      }
    }
  }
}

TEST(TextScreenTest, SetCursorStaysInsideTheWindow) {
  const struct {
    // Rows are held to 9 to 17 and columns to 1 to 81: (30, 90) becomes (17, 81), and column 0
    // becomes 1.
    int row, col, want_row, want_col;
  } table[] = {{12, 40, 12, 40}, {3, 1, 9, 1}, {30, 90, 17, 81}, {17, 0, 17, 1}, {9, 81, 9, 81}};
  for (const auto& row : table) {
    TextScreen s = lettered_screen();
    s.set_text_window(Row(9), Row(17));
    s.set_cursor(Row(row.row), Column(row.col));
    EXPECT_EQ(s.cursor_row(), Row(row.want_row)) << row.row << "," << row.col;
    EXPECT_EQ(s.cursor_col(), Column(row.want_col)) << row.row << "," << row.col;
    // From column 81 of row 17 this write has to scroll first, so the rows just outside the window
    // are checked too.
    s.write_byte('*');  // lands inside the window
    EXPECT_EQ(s.row_text(Row(8)), rep('H', 80));
    EXPECT_EQ(s.row_text(Row(18)), rep('R', 80));
  }
}

TEST(TextScreenTest, ChangesPresentWithoutUrgencyAndBumpTheGeneration) {
  TextScreen s;
  RecordingDisplay display;
  s.attach(&display);
  const auto g0 = s.generation();
  s.print_text("abc", End::stay);
  EXPECT_GT(s.generation(), g0);
  ASSERT_FALSE(display.presents.empty());
  EXPECT_FALSE(display.presents.back());
  s.present(true);
  EXPECT_TRUE(display.presents.back());
  s.write_plain("*Break*");
  EXPECT_TRUE(display.presents.back());
  EXPECT_EQ(display.plain, "*Break*");
}


// The entries a model keeps and brings up to date later must leave it, at every
// picture, as the same entries printed one by one do. The oracle prints each as its two
// items, print_number then print_text, which keep nothing.
class EntryScript {
 public:
  explicit EntryScript(std::uint32_t seed) : random_(seed) {}

  // Eight draws in twelve give a count. The rest give negative whole numbers, among them -0, a
  // fraction, and numbers above 9,999,999 that print with an exponent; of these, 15,000,006 has to
  // be rounded to 1.500001E+07.
  float value() {
    switch (pick(12)) {
      case 0: return -static_cast<float>(pick(1000));
      case 1: return 2.5f;
      case 2: return 1.5e7f + static_cast<float>(pick(4)) * 2;
      case 3: return 16'777'216;
      default: {
        // Counts of every width, mostly running on by one across a power of ten.
        if (pick(4) != 0) return count_ += 1;
        static constexpr float starts[] = {1, 8, 95, 996, 9'990, 99'995, 999'990, 9'999'995};
        // Apart from 1, the starts lie shortly before a power of ten, so that a few steps of one
        // make the number a digit wider or, from 9,999,995 on, change it to the exponent form.
        count_ = starts[pick(std::size(starts))];
        return count_;
      }
    }
  }
  std::string text() {
    // Names of every length, some with their blanks, some holding a control byte.
    const bool blanks = pick(2) == 0;
    std::string t = blanks ? "    " : "";
    const int length = pick(20) == 0 ? 24 : pick(16);
    for (int i = 0; i < length; ++i) t += static_cast<char>(0x20 + pick(0xE0));
    if (!t.empty() && pick(25) == 0) t[t.size() / 2] = "\x07\x09\x0a\x0d\x1c\x01"[pick(6)];
    if (blanks) t += ' ';
    return t;
  }
  End end() {
    const int p = pick(10);
    return p == 0 ? End::stay : p == 1 ? End::end_line : End::next_zone;
  }
  Padding padding() {
    const int p = pick(8);
    if (p == 0) return Padding{};
    // Padding can make the item longer than a row: 69 blanks before, 29 bytes of text and 19
    // blanks after come to 117.
    if (p == 1) return Padding{static_cast<std::uint8_t>(pick(70)), static_cast<std::uint8_t>(pick(20))};
    return Padding{4, 1};
  }
  int pick(std::size_t n) { return static_cast<int>(random_() % n); }

 private:
  std::mt19937 random_;
  float count_ = 1;
};

// The ASSERT macros leave this function, not its caller, so a caller that goes on afterwards has
// to look at HasFatalFailure. Cells are compared with their attribute, and reading them makes the
// model draw what it has kept.
void expect_same_screen(const TextScreen& model, const TextScreen& oracle, const std::string& where) {
  ASSERT_EQ(model.cursor_row(), oracle.cursor_row()) << where;
  ASSERT_EQ(model.cursor_col(), oracle.cursor_col()) << where;
  for (int r = 1; r <= 25; ++r) {
    for (int c = 1; c <= 80; ++c) {
      ASSERT_EQ(model.cell(Row(r), Column(c)), oracle.cell(Row(r), Column(c))) << where << " row " << r << " col " << c;
    }
  }
}

// A model and its oracle, set up alike: a lettered screen, a window, a colour, a cursor.
struct EntryPair {
  TextScreen model = lettered_screen();
  TextScreen oracle = lettered_screen();
  // The step runs twice, once on each screen. Random values must be drawn before it and captured;
  // a draw inside would give the two screens different input.
  void both(const std::function<void(TextScreen&)>& step) {
    step(model);
    step(oracle);
  }
  void entry(float value, const std::string& text, End end, Padding padding = {}) {
    model.print_number_and_text(value, text, end, padding);
    // The oracle takes the padding as real blanks inside the text, so they count in the fit rule,
    // and the number stays an item by itself.
    oracle.print_number(value, End::stay);
    oracle.print_text(std::string(padding.before, ' ') + text + std::string(padding.after, ' '), end);
  }
};

TEST(TextScreenTest, KeptEntriesAreTheEntriesPrintedOneByOneAtEveryPicture) {
  for (std::uint32_t round = 0; round < 120; ++round) {
    EntryScript script(round);
    EntryPair pair;
    const int top = 1 + script.pick(25);
    const int bottom = top + script.pick(static_cast<std::size_t>(26 - top));
    const int row = top + script.pick(static_cast<std::size_t>(bottom - top + 1));
    const int col = 1 + script.pick(81);
    const auto colour = static_cast<Colour>(script.pick(32));
    pair.both([&](TextScreen& s) {
      s.set_text_window(Row(top), Row(bottom));
      s.set_colour(colour, Colour::blue);
      s.set_cursor(Row(row), Column(col));
    });
    const int steps = 1 + script.pick(600);
    for (int step = 0; step < steps; ++step) {
      const std::string where = "round " + std::to_string(round) + " step " + std::to_string(step);
      // 37 steps in 40 are entries, so they mostly follow one another before something reads or
      // otherwise changes the model.
      switch (script.pick(40)) {
        case 0: {  // a display's copy
          // The copy is compared here, not the model, so it has to be complete by itself, with the
          // entries kept at that time.
          const TextScreen copy(pair.model);
          expect_same_screen(copy, pair.oracle, where + " (copy)");
          break;
        }
        case 1:  // a read of the model itself
          expect_same_screen(pair.model, pair.oracle, where + " (read)");
          break;
        case 2: {  // another print, and other changes
          const std::string text = script.text();
          const auto c = static_cast<Colour>(script.pick(16));
          // The row may lie outside the window; set_cursor then takes the nearest row inside. All
          // four values are drawn whatever the change will be, before the screens are touched.
          const int r = 1 + script.pick(25);
          const int k = script.pick(6);
          pair.both([&](TextScreen& s) {
            switch (k) {
              case 0: s.print_text(text, End::next_zone); break;
              case 1: s.set_colour(c, Colour::black); break;
              case 2: s.set_cursor(Row(r), Column(1 + r * 3)); break;
              case 3: s.new_line(); break;
              case 4: s.scroll_window(); break;
              default: s.write_byte('#'); break;
            }
          });
          break;
        }
        default: {
          const float value = script.value();
          const std::string text = script.text();
          const End end = script.end();
          pair.entry(value, text, end, script.padding());
          break;
        }
      }
      if (HasFatalFailure()) return;
    }
    expect_same_screen(pair.model, pair.oracle, "round " + std::to_string(round) + " end");
    if (HasFatalFailure()) return;
  }
}

// More entries than the record holds, with nothing read between them: the record is
// brought up to date as it fills, in windows of every height.
TEST(TextScreenTest, ARecordThatFillsIsBroughtUpToDateAsItGoes) {
  for (const int height : {1, 2, 9, 25}) {
    EntryScript script(static_cast<std::uint32_t>(height));
    EntryPair pair;
    pair.both([&](TextScreen& s) { s.set_text_window(Row(26 - height), Row(25)); });
    // Three times the record's room and 17 more, so that it fills repeatedly without a read to
    // empty it in between.
    const int entries = 3 * static_cast<int>(TextScreen::record_room) + 17;
    for (int i = 0; i < entries; ++i) pair.entry(static_cast<float>(i + 1), script.text(), End::next_zone, Padding{4, 1});
    expect_same_screen(pair.model, pair.oracle, "height " + std::to_string(height));
    if (HasFatalFailure()) return;
  }
}

// A failure after entries (the colour refused) finds them on the screen, and changes
// nothing.
TEST(TextScreenTest, AFailureAfterKeptEntriesShowsThemAll) {
  EntryScript script(33);
  EntryPair pair;
  pair.both([](TextScreen& s) { s.set_text_window(Row(9), Row(17)); });
  for (int i = 1; i <= 500; ++i) pair.entry(static_cast<float>(i), script.text(), End::next_zone);
  // The model alone gets the refused call. The oracle needs none, as a refused colour must change
  // nothing; 31 is the highest one allowed.
  EXPECT_THROW(pair.model.set_colour(Colour(40), Colour::black), RaisedFailure);
  expect_same_screen(pair.model, pair.oracle, "after the failure");
}

// Pictures taken by another thread while entries are printed, as a display's drawing
// thread takes them: each is the model after as many entries as its generation counts.
TEST(TextScreenTest, PicturesCopiedByAnotherThreadAreTheModelAfterSomeEntry) {
  EntryScript script(7);
  std::vector<std::pair<float, std::string>> entries;
  // Drawn beforehand, because the oracle has to print the same entries again after the drawing
  // thread is done.
  for (int i = 0; i < 20'000; ++i) entries.emplace_back(script.value(), script.text());
  TextScreen model = lettered_screen();
  model.set_text_window(Row(9), Row(17));
  const std::uint64_t start = model.generation();

  // The flag is the signal between the two threads. The pictures belong to the drawing thread
  // until the join, after which this thread may read them.
  std::atomic<bool> done = false;
  std::vector<TextScreen> pictures;
  std::thread drawing([&] {
    while (!done.load() && pictures.size() < 400) {
      TextScreen picture;
      // The copy is taken while the other thread prints. It has to come out as one state, with
      // cells, cursor and generation that belong together.
      picture = model;
      pictures.push_back(picture);
      std::this_thread::yield();
    }
  });
  for (const auto& [value, text] : entries) model.print_number_and_text(value, text, End::next_zone);
  done.store(true);
  drawing.join();

  std::vector<const TextScreen*> in_order;
  // Once sorted by generation, the pictures can be checked with one oracle that goes forward,
  // instead of printing the entries anew for each picture. Sorting pointers spares moving whole
  // screens.
  for (const TextScreen& picture : pictures) in_order.push_back(&picture);
  std::sort(in_order.begin(), in_order.end(),
            [](const TextScreen* a, const TextScreen* b) { return a->generation() < b->generation(); });
  TextScreen oracle = lettered_screen();
  oracle.set_text_window(Row(9), Row(17));
  std::size_t printed = 0;
  for (const TextScreen* shown : in_order) {
    const TextScreen& picture = *shown;
    // An entry raises the generation by one, so the difference is the number of entries printed: a
    // generation of start + 5 must show the first five. It must not exceed the size of the list,
    // which the loop below indexes.
    const std::uint64_t after = picture.generation() - start;
    ASSERT_LE(after, entries.size());
    for (; printed < after; ++printed) {
      oracle.print_number(entries[printed].first, End::stay);
      oracle.print_text(entries[printed].second, End::next_zone);
    }
    expect_same_screen(picture, oracle, "after " + std::to_string(after) + " entries");
    if (HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace zb
