// poll_key, read_line and command_tail on scripted keys and the in-memory screen; the
// terminal and redirected key sources on real pipes.
#include "console/keyboard.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <variant>
#include <vector>

#include "console/pc_keys.h"
#include "support/failure_of.h"
#include "support/session_harness.h"

namespace zb::test {
namespace {

using namespace std::chrono_literals;

// Keys by name, for scripts.
const KeyEvent enter = KeyEvent::character(pc_char::enter);
const KeyEvent esc = KeyEvent::character(pc_char::esc);
const KeyEvent backspace = KeyEvent::character(pc_char::backspace);
const KeyEvent tab = KeyEvent::character(pc_char::tab);
// Ctrl-C is an ordinary character key, so poll_key hands it over as the text "\x03". It breaks the
// program off only inside read_line, where it has the same effect as brk.
const KeyEvent ctrl_c = KeyEvent::character(pc_char::ctrl_c);
const KeyEvent ctrl_t = KeyEvent::character(pc_char::ctrl_t);
// The break is an event of its own kind, with no text. poll_key passes over it and gives the next
// key in the same call, while read_line ends the program on it.
const KeyEvent brk = KeyEvent::break_key();
const KeyEvent home = KeyEvent::extended(pc_key::home);
const KeyEvent up = KeyEvent::extended(pc_key::up);
const KeyEvent left = KeyEvent::extended(pc_key::left);
const KeyEvent right = KeyEvent::extended(pc_key::right);
const KeyEvent end = KeyEvent::extended(pc_key::end);
const KeyEvent ins = KeyEvent::extended(pc_key::ins);
const KeyEvent del = KeyEvent::extended(pc_key::del);
const KeyEvent f1 = KeyEvent::extended(pc_key::f1);
const KeyEvent ctrl_left = KeyEvent::extended(pc_key::ctrl_left);
const KeyEvent ctrl_right = KeyEvent::extended(pc_key::ctrl_right);
const KeyEvent ctrl_end = KeyEvent::extended(pc_key::ctrl_end);
const KeyEvent alt_enter = KeyEvent::extended(pc_key::alt_enter);

using Step = std::variant<std::string, KeyEvent>;
using Script = std::vector<Step>;

// Flattens a script into single key events, so text and named keys can be mixed in one list. The
// bytes are read as unsigned char, so that "\x82" becomes character 130 and not a negative number.
// An empty text adds no key at all.
std::vector<KeyEvent> events_of(const Script& script) {
  std::vector<KeyEvent> out;
  for (const Step& s : script) {
    if (const auto* text = std::get_if<std::string>(&s)) {
      for (unsigned char c : *text) out.push_back(KeyEvent::character(c));
    } else {
      out.push_back(std::get<KeyEvent>(s));
    }
  }
  return out;
}

// The keyboard with the screen, a virtual clock and the real end of the program, at the
// prompt's place in the session: the work window, bright white.
struct Rig : SessionHarness {
  // The defaults stand for a run at a real console. The second flag of streams says whether
  // standard output is the console. The redirected cases pass false for the first flag together
  // with redirected = true, so the two must be changed together.
  explicit Rig(Program::Streams streams = {true, true}, bool redirected = false)
      : SessionHarness("", streams, redirected) {
    // The window has to be set before it is cleared, because the clearing also brings the print
    // position to its top. The read_line cases rely on this: they expect their text from row 9,
    // column 1.
    screen.set_text_window(work_window.top, work_window.bottom);
    screen.set_colour(Colour::bright_white, Colour::black);
    screen.clear_text_window();
  }

  /// Each key a second after the one before, as typed at an ordinary pace.
  void pace(const Script& script) {
    // The time moves on before the key is added, so even the first paced key comes at 1 s and not
    // at 0. read_line therefore has to wait for each of these keys, which makes it apply pending
    // characters and show a frame with the cursor in between.
    for (const KeyEvent& e : events_of(script)) keys.key(e, next_time += 1s);
  }
  /// Keys typed ahead in one burst, all there at the time of the last paced key.
  void burst(const Script& script) {
    // next_time is left alone, so these keys are there as soon as the last paced key is, or at
    // time 0 if none was paced. read_line finds them without waiting and may take the characters
    // in groups.
    for (const KeyEvent& e : events_of(script)) keys.key(e, next_time);
  }

  // Shared by pace and burst, which only ever move it forward or leave it. Calls must therefore
  // stand in the order in which the keys are to be typed.
  Clock::duration next_time{};
};

std::string trimmed(const TextScreen& s, int row) { return trimmed_row(s, row); }

// ---------------------------------------------------------------------------------
// poll_key

TEST(PollKeyTest, KeyTextsInTypingOrder) {
  // An extended key gives two characters, a zero and its code, so F1 is 0 and 0x3B. Those texts
  // need an explicit length of 2, because the zero would otherwise end the literal. A discarded
  // key such as Alt-Enter uses up one call and gives the empty text, but a break uses up none:
  // "break, then A" gives "A" at once.
  const struct {
    const char* name;
    std::vector<KeyEvent> keys;
    std::vector<std::string> texts;  // one per call, then the empty text
  } cases[] = {
      {"nothing", {}, {"", ""}},
      {"three keys", {KeyEvent::character('x'), KeyEvent::character('y'), KeyEvent::character('z')},
       {"x", "y", "z", ""}},
      {"F1", {f1}, {std::string("\0\x3B", 2)}},
      {"Up", {up}, {std::string("\0\x48", 2)}},
      {"Ctrl-C", {ctrl_c}, {"\x03"}},
      {"Enter", {enter}, {"\r"}},
      {"Ctrl-2", {KeyEvent::extended(3)}, {std::string("\0\x03", 2)}},
      {"Alt-F12", {KeyEvent::extended(140)}, {std::string("\0\x8C", 2)}},
      {"break alone", {brk}, {""}},
      {"break, then A", {brk, KeyEvent::character('A')}, {"A", ""}},
      {"two breaks, then Del", {brk, brk, del}, {std::string("\0\x53", 2), ""}},
      {"Alt-Enter, then A", {alt_enter, KeyEvent::character('A')}, {"", "A", ""}},
      {"character 253", {KeyEvent::character(253), KeyEvent::character(254)}, {"", "\xFE", ""}},
      {"Ctrl-Up, keypad 5, Alt-Home", {KeyEvent::extended(141), KeyEvent::extended(76),
                                       KeyEvent::extended(151)}, {"", "", "", ""}},
      {"a character without a PC form", {KeyEvent::extended(0), KeyEvent::character('q')},
       {"", "q"}},
  };
  for (const auto& c : cases) {
    Rig rig;
    for (const KeyEvent& e : c.keys) rig.keys.key(e);
    for (const std::string& want : c.texts) EXPECT_EQ(rig.keyboard->poll_key(), want) << c.name;
    // One call more than the listed texts, to show that nothing is left over and that an empty
    // keyboard goes on giving the empty text.
    EXPECT_EQ(rig.keyboard->poll_key(), "") << c.name;
    // key_pressed says, call for call, whether poll_key gives text.
    Rig asked;
    // A second rig is needed because key_pressed takes the key it reports on. Asking and polling
    // on the same keyboard would share the keys out between the two calls.
    for (const KeyEvent& e : c.keys) asked.keys.key(e);
    for (const std::string& want : c.texts) EXPECT_EQ(asked.keyboard->key_pressed(), !want.empty()) << c.name;
    EXPECT_FALSE(asked.keyboard->key_pressed()) << c.name;
    // Keys that give no text are taken from the source too, even though key_pressed answered false
    // for them.
    EXPECT_EQ(asked.keys.left(), 0u) << c.name;
  }
}

TEST(PollKeyTest, NeverWaitsForAKeyStillToCome) {
  Rig rig;
  rig.keys.key(KeyEvent::character('k'), 5s);
  EXPECT_EQ(rig.keyboard->poll_key(), "");
  // The clock is virtual, so a poll that waited for the key at 5 s would have moved it. That it
  // still stands at zero shows that the call returned at once.
  EXPECT_EQ(rig.clock.now(), Clock::duration{});
  rig.clock.advance(5s);
  EXPECT_EQ(rig.keyboard->poll_key(), "k");
}

TEST(PollKeyTest, RedirectedInputGivesItsBytesAsTheyStandAndEmptyTextAtItsEnd) {
  Rig rig({false, false}, true);
  // Both bytes would be treated differently as keys: character 253 gives no text at a keyboard,
  // and here it comes through as "\xFD". CR and LF are also handed over one by one, since only
  // read_line joins them into one line end.
  rig.keys.key(KeyEvent::character(0)).key(KeyEvent::character(253)).type("\r\n");
  EXPECT_EQ(rig.keyboard->poll_key(), std::string(1, '\0'));
  EXPECT_EQ(rig.keyboard->poll_key(), "\xFD");
  EXPECT_EQ(rig.keyboard->poll_key(), "\r");
  EXPECT_EQ(rig.keyboard->poll_key(), "\n");
  EXPECT_EQ(rig.keyboard->poll_key(), "");
  EXPECT_EQ(rig.keyboard->poll_key(), "");
  Rig asked({false, false}, true);
  asked.keys.key(KeyEvent::character(0));
  EXPECT_TRUE(asked.keyboard->key_pressed());  // byte 0 is a key here
  EXPECT_FALSE(asked.keyboard->key_pressed());
}

// Once the keys have ended no key can come: polls ask the source nothing more, as a
// run with its standard input at its end polls once per entry for nothing.
TEST(PollKeyTest, KeysThatHaveEndedAreAskedNoMore) {
  Rig rig({false, false}, true);
  rig.keys.type("ab").end_input();
  EXPECT_EQ(rig.keyboard->poll_key(), "a");
  // This takes the "b", so the next poll is the one that meets the end of the input.
  EXPECT_TRUE(rig.keyboard->key_pressed());
  EXPECT_EQ(rig.keyboard->poll_key(), "");  // the end, found by asking
  const std::size_t asked = rig.keys.empty_polls();
  EXPECT_EQ(asked, 1u);
  rig.keys.type("c");  // nothing a source that has ended would give
  EXPECT_EQ(rig.keyboard->poll_key(), "");
  EXPECT_FALSE(rig.keyboard->key_pressed());
  EXPECT_EQ(rig.keys.empty_polls(), asked);
  // The "c" is still in the source. This shows that the keyboard remembers the end itself and did
  // not ask, get a key and drop it.
  EXPECT_EQ(rig.keys.left(), 1u);
}

// ---------------------------------------------------------------------------------
// read_line

struct LineCase {
  const char* name;
  Script keys;
  std::string text;
  // Columns count from 1, so a cursor at the end of a line of n characters stands at n + 1: "abc"
  // and Enter leave it at 4.
  int cursor_col;  // where the print position is left, on row 9 (start at column 1)
  int bells = 0;
};

void run_line_cases(const std::vector<LineCase>& cases) {
  for (const LineCase& c : cases) {
    Rig rig;
    rig.pace(c.keys);
    EXPECT_EQ(rig.keyboard->read_line().text, c.text) << c.name;
    EXPECT_EQ(rig.screen.cursor_row(), Row(9)) << c.name;
    EXPECT_EQ(rig.screen.cursor_col(), Column(c.cursor_col)) << c.name;
    EXPECT_EQ(rig.display.bells, c.bells) << c.name;
    // The row is compared without its trailing blanks, so they must go from the expected text as
    // well. A case such as "Tab at 0", whose line is eight blanks, would otherwise never match.
    // The blanks themselves are checked in the returned text above.
    std::string shown = c.text;
    while (!shown.empty() && shown.back() == ' ') shown.pop_back();
    EXPECT_EQ(trimmed(rig.screen, 9), shown) << c.name;
    EXPECT_EQ(rig.screen.cursor_shape(), CursorShape::hidden) << c.name;
    EXPECT_EQ(rig.keys.left(), 0u) << c.name;
  }
}

// Names such as "Tab at 5" count positions from 0, while the expected cursor columns count from 1.
// Tab enters blanks up to the next multiple of 8: from 5 it writes three and leaves column 9, from
// 8 it writes eight, so the "x" lands in column 17 and the cursor in 18. Away from the end these
// blanks overwrite. Backspace at the start deletes the character under the cursor instead of doing
// nothing.
TEST(ReadLineTest, EditingKeys) {
  run_line_cases({
      {"Enter alone", {enter}, "", 1},
      {"overwrite at Home", {"abc", home, "x", enter}, "xbc", 2},
      {"insert at Home", {"abc", home, ins, "x", enter}, "xabc", 2},
      {"Ctrl-R is Ins", {"abc", home, KeyEvent::character(18), "x", enter}, "xabc", 2},
      {"Enter inside the line", {"abc", left, left, enter}, "abc", 2},
      {"Ctrl-] is Left", {"abc", KeyEvent::character(29), enter}, "abc", 3},
      {"Backspace", {"abc", backspace, enter}, "ab", 3},
      {"Ctrl-H is Backspace", {"abc", KeyEvent::character(8), "d", enter}, "abd", 4},
      {"Backspace at the start", {"abc", home, backspace, enter}, "bc", 1},
      {"Backspace inside", {"abc", left, backspace, enter}, "ac", 2},
      {"Backspace on an empty line", {backspace, enter}, "", 1},
      {"Del at the end", {"abc", del, enter}, "abc", 4},
      {"Del inside", {"abc", home, del, enter}, "bc", 1},
      {"Tab at 0", {tab, enter}, "        ", 9},
      {"Tab at 5", {"abcde", tab, enter}, "abcde   ", 9},
      {"Tab at 8", {"abcdefgh", tab, "x", enter}, "abcdefgh        x", 18},
      {"Tab overwrites", {"abcdefghij", home, "x", tab, enter}, "x       ij", 9},
      {"Right inside", {"ab", home, right, "x", enter}, "ax", 3},
      {"Right at the end enters a blank", {"ab", right, enter}, "ab ", 4},
      {"Ctrl-\\ is Right", {"ab", KeyEvent::character(28), enter}, "ab ", 4},
      {"End", {"abc", home, end, "d", enter}, "abcd", 5},
      {"Ctrl-K, Ctrl-N", {"abc", KeyEvent::character(11), "x", KeyEvent::character(14), "y", enter},
       "xbcy", 5},
      {"Ctrl-End", {"abcdef", left, left, left, ctrl_end, enter}, "abc", 4},
      {"Ctrl-E", {"abcdef", home, KeyEvent::character(5), enter}, "", 1},
      {"Esc", {"abc", esc, "d", enter}, "d", 2},
      {"Ctrl-U", {"abc", KeyEvent::character(21), enter}, "", 1},
      {"movement ends insert mode", {"abc", home, ins, right, "x", enter}, "axc", 3},
      {"Esc ends insert mode", {"abc", home, ins, esc, "xy", home, "z", enter}, "zy", 2},
      {"Ctrl-J does nothing but end insert mode", {"abc", home, ins, KeyEvent::character(10), "x", enter},
       "xbc", 2},
      {"Backspace keeps insert mode", {"abc", home, ins, "x", backspace, "yz", enter}, "yzabc", 3},
      {"F1 does nothing", {"ab", f1, enter}, "ab", 3},
      {"discarded keys do nothing", {"ab", alt_enter, KeyEvent::character(253), KeyEvent::extended(141), enter},
       "ab", 3},
      {"a character without a PC form does nothing", {"a", KeyEvent::extended(0), enter}, "a", 2},
      {"control characters are entered as glyphs",
       {KeyEvent::character(1), KeyEvent::character(4), KeyEvent::character(26), KeyEvent::character(127), enter},
       "\x01\x04\x1A\x7F", 5},
      {"the bell rows", {"ab", up, KeyEvent::character(7), KeyEvent::character(12), KeyEvent::character(30),
                         KeyEvent::character(31), KeyEvent::extended(119), KeyEvent::extended(15),
                         KeyEvent::extended(30), KeyEvent::extended(3), enter},
       "ab", 3, 9},
  });
}

// The colon, the backslash and the full stop all separate words. The words C, FILES, ALL and LST
// begin at positions 0, 3, 9 and 13, which are columns 1, 4, 10 and 14. The path has 16
// characters, so its end is column 17.
TEST(ReadLineTest, WordMovesOverTheFullPathName) {
  const std::string path = "C:\\FILES\\ALL.LST";
  run_line_cases({
      {"Ctrl-Left once", {path, ctrl_left, enter}, path, 14},
      {"Ctrl-Left twice", {path, ctrl_left, ctrl_left, enter}, path, 10},
      {"Ctrl-Left three times", {path, ctrl_left, ctrl_left, ctrl_left, enter}, path, 4},
      {"Ctrl-Left four times", {path, ctrl_left, ctrl_left, ctrl_left, ctrl_left, enter}, path, 1},
      {"Ctrl-B is Ctrl-Left", {path, KeyEvent::character(2), enter}, path, 14},
      {"Ctrl-Right once", {path, home, ctrl_right, enter}, path, 4},
      {"Ctrl-Right twice", {path, home, ctrl_right, ctrl_right, enter}, path, 10},
      {"Ctrl-Right three times", {path, home, ctrl_right, ctrl_right, ctrl_right, enter}, path, 14},
      {"Ctrl-Right to the end", {path, home, ctrl_right, ctrl_right, ctrl_right, ctrl_right, enter}, path, 17},
      {"Ctrl-F is Ctrl-Right", {path, home, KeyEvent::character(6), enter}, path, 4},
  });
}

// 255 characters is the longest line. What would lengthen it is refused with one bell, whether it
// is a character, a Tab, a Right that enters a blank, or an insertion. Overwriting keeps the
// length and is still taken.
TEST(ReadLineTest, ALineOf255Characters) {
  const std::string full(255, 'a');
  const struct {
    const char* name;
    Script more;
    std::string text;
    int bells;
  } cases[] = {
      {"a character at the end", {"x", enter}, full, 1},
      {"Tab at the end", {tab, enter}, full, 1},
      {"Right at the end", {right, enter}, full, 1},
      {"overwriting is still taken", {home, "x", enter}, "x" + full.substr(1), 0},
      {"inserting is not", {home, ins, "x", enter}, full, 1},
  };
  for (const auto& c : cases) {
    Rig rig;
    // The burst goes in as 15 groups of sixteen and one of 15, which is exactly 255, so filling
    // the line rings no bell and the counts below belong to the key under test.
    rig.burst({full});
    rig.pace(c.more);
    EXPECT_EQ(rig.keyboard->read_line().text, c.text) << c.name;
    EXPECT_EQ(rig.display.bells, c.bells) << c.name;
  }
}

// The limit is checked for a whole group, not for each character. After 240 characters a burst of
// 20 splits into 16 and 4: the 16 would make 256 and are dropped with one bell, then the 4 fit and
// give 244. Typed one at a time, ten characters after 250 make ten groups of one, so five are
// taken and five ring.
TEST(ReadLineTest, TypedAheadCharactersAreAppliedInGroupsOfSixteenAndAGroupThatDoesNotFitIsRefusedWhole) {
  const struct {
    const char* name;
    std::size_t first;  // typed ahead, in groups that all fit
    std::size_t burst;  // then typed ahead at once
    std::size_t paced;  // then typed one at a time
    std::size_t length;
    int bells;
  } cases[] = {
      {"ten that do not fit", 250, 10, 0, 250, 1},
      {"five that fit", 250, 5, 0, 255, 0},
      {"a full group refused, the rest taken", 240, 20, 0, 244, 1},
      {"one at a time fill the line", 250, 0, 10, 255, 5},
  };
  for (const auto& c : cases) {
    Rig rig;
    rig.burst({std::string(c.first, 'p')});
    rig.pace({end});  // waited for: what is pending is applied before it
    // Without the End before it this burst would join the characters still pending. 250 is 15
    // groups of sixteen and 10 over, so the first six would complete that group and the lengths
    // expected above would no longer hold.
    rig.burst({std::string(c.burst, 'b')});
    rig.pace({std::string(c.paced, 'q')});
    rig.pace({enter});
    EXPECT_EQ(rig.keyboard->read_line().text.size(), c.length) << c.name;
    EXPECT_EQ(rig.display.bells, c.bells) << c.name;
  }
}

TEST(ReadLineTest, AGroupIsWrittenWithOneRewrite) {
  // Sixteen characters inserted before three: one rewrite writes 19 cells; a rewrite per
  // character would write 4 + 5 + ... + 19 = 184.
  Rig rig;
  rig.pace({"abc", home, ins});
  rig.burst({std::string(16, 'x')});
  rig.pace({enter});
  EXPECT_EQ(rig.keyboard->read_line().text, std::string(16, 'x') + "abc");
  // The last frame shown with "abc" (waiting for Ins) against the first with the group.
  const TextScreen* before = nullptr;
  const TextScreen* after = nullptr;
  for (const TextScreen& f : rig.display.frames) {
    // Each match replaces the last one here, while the line below keeps only its first match. That
    // picks the two frames closest to the rewrite. The pointers stay good because read_line has
    // returned and no frame is added any more.
    if (trimmed(f, 9) == "abc") before = &f;
    if (!after && trimmed(f, 9) == std::string(16, 'x') + "abc") after = &f;
  }
  ASSERT_TRUE(before && after);
  // The difference serves as a count of cells written. The bound leaves some room above the 19 of
  // a single rewrite for other changes to the screen, and is far below the 184 of one rewrite per
  // character.
  EXPECT_LT(after->generation() - before->generation(), 30u);
}

TEST(ReadLineTest, DiscardedKeysDoNotApplyPendingButOtherKeysDo) {
  // Typed ahead: "ab", a discarded key, "c", then Up (the bell), "d". In a line of 253
  // the group "abc" is refused whole, "d" is taken.
  Rig rig;
  rig.burst({std::string(253, 'p')});
  rig.pace({end});
  // If the discarded key applied what is pending, "ab" would go in alone and fill the line to 255.
  // Then "c", Up and "d" would each ring, giving three bells and a line ending in "ab".
  rig.burst({"ab", alt_enter, "c", up, "d"});
  rig.pace({enter});
  const std::string line = rig.keyboard->read_line().text;
  EXPECT_EQ(line, std::string(253, 'p') + "d");
  EXPECT_EQ(rig.display.bells, 2);  // the refused group and Up
}

TEST(ReadLineTest, TheCursorShowsTheModeOnlyWhileWaiting) {
  Rig rig;
  rig.pace({"a", ins, "b", enter});
  rig.keyboard->read_line();
  std::vector<CursorShape> shapes;
  for (const TextScreen& f : rig.display.frames) {
    if (f.cursor_shape() != CursorShape::hidden) shapes.push_back(f.cursor_shape());
  }
  // One frame for each of the four waits. The waits for "a" and Ins show the underline, and the
  // waits for "b" and Enter show the half block, since typing a character does not end insert
  // mode.
  const std::vector<CursorShape> want = {CursorShape::underline, CursorShape::underline,
                                         CursorShape::half_block, CursorShape::half_block};
  EXPECT_EQ(shapes, want);
  EXPECT_EQ(rig.screen.cursor_shape(), CursorShape::hidden);
}

TEST(ReadLineTest, ALineOf80CharactersAtColumn1ShowsTheCursorOnTheNextRow) {
  Rig rig;
  rig.burst({std::string(80, 'w')});
  // Left is paced so that read_line has to wait with the cursor just after the 80th character, the
  // moment looked for in the frames. Left then brings it back onto that character, hence row 9,
  // column 80 at the end.
  rig.pace({left, enter});
  rig.keyboard->read_line();
  bool shown_on_next_row = false;
  for (const TextScreen& f : rig.display.frames) {
    shown_on_next_row |= f.cursor_shape() == CursorShape::underline && f.cursor_row() == Row(10) &&
                         f.cursor_col() == Column(1) && trimmed(f, 9) == std::string(80, 'w');
  }
  EXPECT_TRUE(shown_on_next_row);
  EXPECT_EQ(rig.screen.cursor_row(), Row(9));
  EXPECT_EQ(rig.screen.cursor_col(), Column(80));
  EXPECT_EQ(trimmed(rig.screen, 10), "");
}

TEST(ReadLineTest, StartingAtColumn81BeginsOnTheNextRow) {
  Rig rig;
  // End::stay leaves the print position after column 80 without starting a new row. read_line must
  // settle that before its first character, or the line would start outside the row.
  rig.screen.print_text(std::string(80, '-'), End::stay);
  rig.pace({"ab", enter});
  EXPECT_EQ(rig.keyboard->read_line().text, "ab");
  EXPECT_EQ(trimmed(rig.screen, 10), "ab");
  EXPECT_EQ(rig.screen.cursor_row(), Row(10));
  EXPECT_EQ(rig.screen.cursor_col(), Column(3));
}

TEST(ReadLineTest, ALineThatPassesTheWindowsBottomScrollsItAndEditsOnTheMovedRows) {
  // The line starts at column 70 of the window's bottom row, so its 12th character
  // scrolls the window once and the start moves up to row 16.
  const struct {
    // Columns 70 to 80 hold 11 characters, so row 16 shows the first 11 of the line and row 17 the
    // rest. In the first case 20 characters less one for Backspace leave 19, which is 11 and 8,
    // with the cursor in column 9. In the last case the 11 characters fit exactly, and the place
    // for the cursor after them is what scrolls the window.
    const char* name;
    Script burst;  // typed ahead at the start
    Script paced;
    std::string line;
    std::string row16, row17;  // after the 69 dots
    int cursor_row, cursor_col;
  } cases[] = {
      {"typed one at a time", {}, {std::string(20, 'z'), home, "A", end, backspace, enter},
       "A" + std::string(18, 'z'), "A" + std::string(10, 'z'), std::string(8, 'z'), 17, 9},
      {"typed ahead in groups", {std::string(20, 'z')}, {home, "A", enter},
       "A" + std::string(19, 'z'), "A" + std::string(10, 'z'), std::string(9, 'z'), 16, 71},
      {"inserting pushes the end over the bottom", {std::string(11, 'y')}, {home, ins, "X", enter},
       "X" + std::string(11, 'y'), "X" + std::string(10, 'y'), "y", 16, 71},
      {"the cursor after column 80", {std::string(11, 'y')}, {enter},
       std::string(11, 'y'), std::string(11, 'y'), "", 17, 1},
  };
  for (const auto& c : cases) {
    Rig rig;
    // Fills rows 9 to 16 with their own numbers, which leaves the print position on row 17. After
    // one scroll each label stands a row higher, so "row 10" on row 9 tells one scroll from none
    // or two.
    for (int r = 9; r < 17; ++r) rig.screen.print_text("row " + std::to_string(r), End::end_line);
    rig.screen.print_text(std::string(69, '.'), End::stay);
    rig.burst(c.burst);
    rig.pace(c.paced);
    EXPECT_EQ(rig.keyboard->read_line().text, c.line) << c.name;
    EXPECT_EQ(trimmed(rig.screen, 9), "row 10") << c.name;  // scrolled once
    EXPECT_EQ(trimmed(rig.screen, 15), "row 16") << c.name;
    EXPECT_EQ(trimmed(rig.screen, 16), std::string(69, '.') + c.row16) << c.name;
    EXPECT_EQ(trimmed(rig.screen, 17), c.row17) << c.name;
    EXPECT_EQ(rig.screen.cursor_row(), Row(c.cursor_row)) << c.name;
    EXPECT_EQ(rig.screen.cursor_col(), Column(c.cursor_col)) << c.name;
    // The typed text is bright white; what was there keeps its colour.
    EXPECT_EQ(rig.screen.cell(Row(16), Column(70)).attr, 15) << c.name;
  }
}

TEST(ReadLineTest, CtrlTTogglesTheKeyRowAndEditingGoesOn) {
  Rig rig;
  rig.pace({"ab", ctrl_t});
  // "c" shows that the cursor was put back after the key row was drawn: it must land in column 3
  // of the line and leave the cursor in column 4.
  rig.pace({"c", enter});
  EXPECT_EQ(rig.keyboard->read_line().text, "abc");
  EXPECT_TRUE(rig.screen.key_row_shown());
  EXPECT_EQ(rig.screen.row_text(Row(25)).substr(0, 10), "1       2 ");
  EXPECT_EQ(rig.screen.cursor_col(), Column(4));

  // A second Ctrl-T must also clear row 25, not just drop the flag.
  Rig twice;
  twice.pace({"ab", ctrl_t, ctrl_t, enter});
  EXPECT_EQ(twice.keyboard->read_line().text, "ab");
  EXPECT_FALSE(twice.screen.key_row_shown());
  EXPECT_EQ(trimmed(twice.screen, 25), "");
}

TEST(ReadLineTest, EnterTakesNoKeyBeyondIt) {
  Rig rig;
  rig.burst({"ab", enter, "cd"});
  EXPECT_EQ(rig.keyboard->read_line().text, "ab");
  // All five keys were there at the same time, so a read_line that fetched ahead while grouping
  // would lose the "cd" for the next reader.
  EXPECT_EQ(rig.keys.left(), 2u);
  EXPECT_EQ(rig.keyboard->poll_key(), "c");
}

TEST(ReadLineTest, OutputNotTheConsoleGetsTheLineTheBellAndTheBreak) {
  Rig rig({true, false});
  rig.pace({"ab", up, "c", enter});
  EXPECT_EQ(rig.keyboard->read_line().text, "abc");
  // The bell comes first although Up was typed after "ab": it is written when it rings, while the
  // line is written as a whole at Enter, once editing can no longer change it.
  EXPECT_EQ(rig.out.text(), "\aabc");
  EXPECT_EQ(rig.display.bells, 0);
}

// read_line leaves by the ProgramEnd exception here and gives no line. With the console the
// message is followed by a prompt that waits for a key. With output redirected only "*Break*" is
// written, without the typed text and without a prompt.
TEST(ReadLineTest, BreakWritesBreakAfterTheWholeLineAndEndsTheProgram) {
  const struct {
    const char* name;
    Script keys;
    Program::Streams streams;
    std::string plain;   // on the screen
    std::string stdout_text;
  } cases[] = {
      {"Ctrl-C on the console", {"abc", home, ctrl_c}, {true, true},
       "*Break*\r\nHit any key to return to system\r\n", ""},
      {"Ctrl-Break on the console", {"abc", brk}, {true, true},
       "*Break*\r\nHit any key to return to system\r\n", ""},
      {"output redirected", {"abc", left, ctrl_c}, {true, false}, "", "*Break*"},
  };
  for (const auto& c : cases) {
    Rig rig(c.streams);
    rig.pace(c.keys);
    // These keys share the time of the break key, so they are already waiting when it is read. If
    // they were not discarded, the first of them would answer the end prompt.
    rig.burst({"typed ahead"});          // discarded at the break
    rig.keys.key(KeyEvent::character('k'), 1h);  // the key for the end prompt
    bool ended = false;
    // Caught by hand and not with a plain throw check, because the exit status in the exception is
    // tested too.
    try {
      rig.keyboard->read_line();
    } catch (const ProgramEnd& e) {
      ended = true;
      EXPECT_EQ(e.status, broken_off_status) << c.name;
    }
    EXPECT_TRUE(ended) << c.name;
    EXPECT_EQ(rig.display.plain, c.plain) << c.name;
    EXPECT_EQ(rig.out.text(), c.stdout_text) << c.name;
    EXPECT_EQ(trimmed(rig.screen, 9), "abc") << c.name;
    // The print position went to the end of the line, where "*Break*" stands.
    EXPECT_EQ(rig.screen.cursor_col(), Column(4)) << c.name;
    // The key at one hour is used up by the end prompt. When output is not the console there is no
    // prompt, so that key is still there.
    EXPECT_EQ(rig.keys.left(), c.streams.output_is_console ? 0u : 1u) << c.name;
  }
}

TEST(ReadLineTest, TypeAheadBeforeTheCallIsTakenInOrder) {
  Rig rig;
  // The two Lefts put the cursor on the second "l", and "LL" overwrites "lo". Applying the
  // characters before the movements would give a longer line.
  rig.burst({"hello", left, left, "LL", enter});
  EXPECT_EQ(rig.keyboard->read_line().text, "helLL");
}

// ---------------------------------------------------------------------------------
// read_line on a redirected standard input

TEST(RedirectedReadLineTest, BytesAreKeysByTheSameTable) {
  // The CR LF cases show that the LF belongs to the line end only directly after a CR, and that
  // only one is taken: "a\r\n\n" leaves "\n" for poll_key. The 260 characters make 16 groups and 4
  // over. The 16th group would bring 240 to 256, so it is refused with one bell, and the last 4
  // give 244. Literals such as "a\xFE" "b" are split because the escape would otherwise take the
  // "b" as a hex digit.
  const struct {
    const char* name;
    std::string bytes;
    std::string line;
    std::string then;  // what poll_key gives next
    int bells;
  } cases[] = {
      {"a line and its CR LF", "c:\\list.txt\r\nnext", "c:\\list.txt", "n", 0},
      {"a line and its LF", "c:\\list.txt\nnext", "c:\\list.txt", "n", 0},
      {"a CR LF takes one LF only", "a\r\n\n", "a", "\n", 0},
      {"a LF after a LF is the next key", "a\n\n", "a", "\n", 0},
      {"byte 0 is entered as 254", std::string("a\0b\r", 4), "a\xFE" "b", "", 0},
      {"byte 254 is refused", "a\xFE" "b\r", "ab", "", 1},
      {"Backspace and Esc", "xy\bz\x1B" "abc\r", "abc", "", 0},
      {"a LF ends the line", "ab\ncd\rnext", "ab", "c", 0},
      {"253 is discarded", "a\xFD" "b\r", "ab", "", 0},
      {"groups of 16 against the limit", std::string(260, 'a') + "\r", std::string(244, 'a'), "", 1},
  };
  for (const auto& c : cases) {
    Rig rig({false, true}, true);
    rig.keys.type(c.bytes);
    EXPECT_EQ(rig.keyboard->read_line().text, c.line) << c.name;
    EXPECT_EQ(rig.keyboard->poll_key(), c.then) << c.name;
    EXPECT_EQ(rig.display.bells, c.bells) << c.name;
  }
}

TEST(RedirectedReadLineTest, EndOfInputBeforeEnterIsFailure62WithTheCursorAtTheEnd) {
  // 0x1D is Ctrl-], which moves left, so the cursor stands in column 2 when the input ends. Column
  // 4 therefore shows that it was moved to the end of the line before the failure. Running out of
  // bytes is enough to cause it, and an empty input fails in the same way.
  for (const std::string bytes : {"", "abc\x1D\x1D"}) {
    Rig rig({false, true}, true);
    rig.keys.type(bytes);
    EXPECT_EQ(failure_of([&] { rig.keyboard->read_line(); }), failure::input_past_end);
    EXPECT_EQ(rig.screen.cursor_col(), Column(bytes.empty() ? 1 : 4));
  }
}

TEST(RedirectedReadLineTest, StandardOutputNotTheConsoleAlsoGetsTheLine) {
  Rig rig({false, false}, true);
  rig.keys.type("name.lst\r");
  EXPECT_EQ(rig.keyboard->read_line().text, "name.lst");
  // Only the line itself is written: the Enter that ended it adds no line break to standard
  // output.
  EXPECT_EQ(rig.out.text(), "name.lst");
}

// The line comes with the host's spelling of what was typed, made where it was typed: a
// terminal's characters in UTF-8, a redirected input's bytes as they came.
TEST(ReadLineTest, TheLineComesWithItsHostSpelling) {
  // Byte 0x82 is é in code page 437, which is C3 A9 in UTF-8. The line's text keeps the byte in
  // both runs, and only the host spelling differs.
  for (const bool redirected : {false, true}) {
    Rig rig({true, true}, redirected);
    rig.keys.type("caf\x82.lst\r");
    const TypedLine line = rig.keyboard->read_line();
    EXPECT_EQ(line.text, "caf\x82.lst") << redirected;
    EXPECT_EQ(line.written.text, redirected ? "caf\x82.lst" : "caf\xC3\xA9.lst") << redirected;
    EXPECT_TRUE(line.written.typed) << redirected;
  }
}

// ---------------------------------------------------------------------------------
// command_tail

TEST(CommandTailTest, LeadingBlanksGoLettersBecomeCapitalsTheRestStays) {
  // The tail is cut to 126 characters before its leading blanks go, so one blank and 126 letters
  // leave 125. A CR or a zero byte ends it. Only a to z become capitals, so "\x82" stays as it is.
  // A tab does not count as a leading blank, and trailing blanks are kept.
  const struct {
    std::string raw;
    std::string tail;
  } cases[] = {
      {"   c:\\files\\all.lst  ", "C:\\FILES\\ALL.LST  "},
      {"", ""},
      {"    ", ""},
      {"\tlist", "\tLIST"},
      {"\"my list\".lst", "\"MY LIST\".LST"},
      {"caf\x82.lst \xE9", "CAF\x82.LST \xE9"},
      {"abc\rdef", "ABC"},
      {std::string("abc\0def", 7), "ABC"},
      {std::string(130, 'z'), std::string(126, 'Z')},
      {" " + std::string(126, 'y'), std::string(125, 'Y')},
  };
  for (const auto& c : cases) EXPECT_EQ(command_tail_from(c.raw), c.tail) << c.raw;
}

}  // namespace
}  // namespace zb::test
