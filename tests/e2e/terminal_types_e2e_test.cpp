// What each kind of terminal is sent: a dumb one no escape sequence at all but a plain
// account of the screen's lines; a VT100 or VT220 no colours and its own line drawing;
// a terminal in a locale of another character set its bytes; an unset TERM what an
// xterm gets.
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/fault_kit.h"
#include "support/listings.h"
#include "support/pty_harness.h"
#include "support/temp_dir.h"

namespace zb::test {
namespace {

PtyOptions run_of(const TempDir& dir, std::map<std::string, std::string> env,
                  std::vector<std::string> args = {"LIST.LST"}) {
  PtyOptions o;
  o.cwd = dir.path();
  o.args = std::move(args);
  for (auto& [k, v] : env) o.env[k] = v;
  return o;
}

// The lines of the output, CR LF removed.
std::vector<std::string> lines_of(const std::string& out) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  for (std::size_t at; (at = out.find("\r\n", from)) != std::string::npos; from = at + 2) {
    lines.push_back(out.substr(from, at - from));
  }
  if (from < out.size()) lines.push_back(out.substr(from));
  return lines;
}

bool has_line(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(TerminalTypesE2eTest, ADumbTerminalGetsThePlainLinesAndNoEscapeSequence) {
  TempDir dir;
  dir.write("LIST.LST", listing_of({"ONE.TXT", "TWO.DAT", "THREE.ZIP", "FOUR.BAT"}));
  PtyProgram p(run_of(dir, {{"TERM", "dumb"}}));
  ASSERT_EQ(p.wait_exit(), 0) << p.output();
  EXPECT_EQ(p.output().find('\x1b'), std::string::npos) << p.output();
  const auto lines = lines_of(p.output());
  EXPECT_TRUE(has_line(lines, "Proccessing LIST.LST")) << p.output();
  EXPECT_TRUE(has_line(lines, " 1     ONE.TXT               2     TWO.DAT               3     THREE.ZIP")) << p.output();
  EXPECT_TRUE(has_line(lines, " 4     FOUR.BAT")) << p.output();
  EXPECT_TRUE(has_line(lines, "This session was successfuly completed")) << p.output();
  EXPECT_TRUE(has_line(lines, "\u2588                Quorlantix BBS Zero Byte File Creation Utility                \u2588"));
  EXPECT_TRUE(dir.exists("FOUR.BAT"));
  EXPECT_TRUE(p.terminal_modes().c_lflag == p.initial_modes().c_lflag);
}

// A dumb terminal that takes nothing at all (a log whose reader has stopped): after the
// paced display's stall bound the account stops, as for a terminal that has gone, and
// the work goes on to its end.
TEST(TerminalTypesE2eTest, ADumbTerminalThatTakesNothingIsTreatedAsGone) {
  TempDir dir;
  std::vector<std::string> names;
  for (int i = 1; i <= 3000; ++i) names.push_back("F" + std::to_string(i) + ".TXT");
  dir.write("LIST.LST", listing_of(names));
  PtyProgram p(run_of(dir, {{"TERM", "dumb"}}));
  // Nothing is taken in: the pseudo-terminal fills within the first lines of the account.
  ASSERT_EQ(p.wait_exit_unread(std::chrono::seconds(30)), 0) << "the run waited for the terminal";
  EXPECT_TRUE(dir.exists("F3000.TXT"));
}

// Stopped and continued at the prompt: the account goes on where it was (it has no
// picture to draw again).
TEST(TerminalTypesE2eTest, ADumbTerminalsAccountGoesOnAfterAStop) {
  TempDir dir;
  dir.write("LIST.LST", listing_of({"ONE.TXT"}));
  PtyProgram p(run_of(dir, {{"TERM", "dumb"}}, {}));
  ASSERT_TRUE(p.wait_until([&] { return p.output().find("Example:") != std::string::npos; })) << p.output();
  p.signal(SIGTSTP);
  ASSERT_TRUE(p.wait_until([&] { return p.stopped(); }));
  p.signal(SIGCONT);
  ASSERT_TRUE(p.wait_until([&] { return !p.stopped() && p.waiting_in_poll(); }));
  p.send("list.lst\n");
  ASSERT_EQ(p.wait_exit(), 0) << p.output();
  EXPECT_TRUE(dir.exists("ONE.TXT"));
  EXPECT_TRUE(has_line(lines_of(p.output()), "This session was successfuly completed")) << p.output();
}

// At the prompt of a dumb terminal such as an editor's shell buffer: the name comes as
// a line ended by LF, and the break still ends the program with its texts, plain.
TEST(TerminalTypesE2eTest, ADumbTerminalsLineEndedByLfIsTheName) {
  TempDir dir;
  dir.write("LIST.LST", listing_of({"ONE.TXT"}));
  PtyProgram p(run_of(dir, {{"TERM", "dumb"}}, {}));
  ASSERT_TRUE(p.wait_until([&] { return p.output().find("Example:  C:\\WC30\\FILE.LST\r\n") != std::string::npos; }))
      << p.output();
  p.send("list.lst\n");
  ASSERT_EQ(p.wait_exit(), 0) << p.output();
  EXPECT_TRUE(dir.exists("ONE.TXT"));
  EXPECT_EQ(p.output().find('\x1b'), std::string::npos) << p.output();

  PtyProgram b(run_of(dir, {{"TERM", "dumb"}}, {}));
  ASSERT_TRUE(b.wait_until([&] { return b.output().find("Example:") != std::string::npos; }));
  b.send("abc\x03");
  ASSERT_TRUE(b.wait_until([&] { return b.output().find("Hit any key to return to system") != std::string::npos; }))
      << b.output();
  // The line as the screen holds it, then the texts of the end.
  EXPECT_NE(b.output().find("abc*Break*\r\nHit any key to return to system"), std::string::npos) << b.output();
  ASSERT_TRUE(b.wait_until([&] { return b.waiting_in_poll(); }));
  b.send("k");
  EXPECT_EQ(b.wait_exit(), 3);
  EXPECT_EQ(b.output().find('\x1b'), std::string::npos) << b.output();
}

// A terminal that echoes (as a pseudo-terminal does unless told not to) would show the
// typed name a second time before the account shows it: the name is shown once, and
// the echo is given back at the end.
TEST(TerminalTypesE2eTest, ADumbTerminalShowsTheTypedNameOnce) {
  TempDir dir;
  dir.write("LIST.LST", listing_of({"ONE.TXT"}));
  PtyProgram p(run_of(dir, {{"TERM", "dumb"}}, {}));
  ASSERT_TRUE(p.initial_modes().c_lflag & ECHO);
  ASSERT_TRUE(p.wait_until([&] { return p.output().find("Example:") != std::string::npos; })) << p.output();
  ASSERT_TRUE(p.wait_until([&] { return p.waiting_in_poll(); }));
  p.send("list.lst\n");
  ASSERT_EQ(p.wait_exit(), 0) << p.output();
  // The typed name, then the program's own text that names it.
  const std::string& out = p.output();
  const std::size_t shown = out.find("list.lstLooking for list.lst");
  ASSERT_NE(shown, std::string::npos) << out;
  EXPECT_EQ(out.find("list.lst"), shown) << out;
  EXPECT_TRUE(p.terminal_modes().c_lflag & ECHO);
}

// Every SGR parameter of the output; a colour would be 30-37, 40-47 or 90-97.
std::vector<std::string> sgr_parameters(const std::string& out) {
  std::vector<std::string> params;
  for (std::size_t at = out.find("\x1b["); at != std::string::npos; at = out.find("\x1b[", at + 1)) {
    const std::size_t end = out.find_first_not_of("0123456789;", at + 2);
    if (end == std::string::npos || out[end] != 'm') continue;
    const std::string list = out.substr(at + 2, end - at - 2) + ";";
    for (std::size_t p = 0, q; (q = list.find(';', p)) != std::string::npos; p = q + 1) {
      params.push_back(list.substr(p, q - p));
    }
  }
  return params;
}

TEST(TerminalTypesE2eTest, AVtGetsNoColoursSevenBitsAndItsLineDrawing) {
  for (const char* term : {"vt100", "vt220"}) {
    TempDir dir;
    dir.write("LIST.LST", listing_of({"ONE.TXT"}));
    PtyProgram p(run_of(dir, {{"TERM", term}}));
    ASSERT_EQ(p.wait_exit(), 0) << term;
    const auto shown = first_frame_where(p.output(), [](const VtScreen& s) {
      return s.contains("This session was successfuly completed");
    });
    ASSERT_TRUE(shown) << term;
    // The boxes in the VT's line drawing: the checkerboard and the top and bottom scan
    // lines, as the emulator shows them.
    std::string top = "\u2592";
    for (int i = 0; i < 78; ++i) top += "\u23BA";
    EXPECT_EQ(shown->row_text(1), top + "\u2592") << term;
    EXPECT_TRUE(shown->cell(3, 20).bold) << term;
    for (unsigned char c : p.output()) ASSERT_LT(c, 0x80) << term;
    for (const std::string& param : sgr_parameters(p.output())) {
      EXPECT_TRUE(param == "0" || param == "1" || param == "5" || param == "7") << term << ": SGR " << param;
    }
    EXPECT_EQ(terminal_left_as_found(p), "") << term;
    EXPECT_NE(p.output().rfind("\x1b(B"), std::string::npos) << term;
  }
}

// NO_COLOR set and not empty: the colours dropped as on a vt100, the bright foregrounds
// bold, every glyph and its place as without it.
TEST(TerminalTypesE2eTest, NoColorDropsTheColoursAndNothingElse) {
  TempDir dir;
  dir.write("LIST.LST", listing_of({"ONE.TXT"}));
  const auto success_frame = [](PtyProgram& p) {
    return first_frame_where(p.output(), [](const VtScreen& s) {
      return s.contains("This session was successfuly completed");
    });
  };
  PtyProgram plain(run_of(dir, {{"NO_COLOR", "1"}}));
  PtyProgram coloured(run_of(dir, {}));
  ASSERT_EQ(plain.wait_exit(), 0);
  ASSERT_EQ(coloured.wait_exit(), 0);
  const auto without = success_frame(plain);
  const auto with = success_frame(coloured);
  ASSERT_TRUE(without && with);
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(without->row_text(row), with->row_text(row)) << row;
  EXPECT_TRUE(without->cell(3, 20).bold);
  for (const std::string& param : sgr_parameters(plain.output())) {
    EXPECT_TRUE(param == "0" || param == "1" || param == "5" || param == "7") << "SGR " << param;
  }
  bool colours = false;
  for (const std::string& param : sgr_parameters(coloured.output())) colours = colours || param.size() == 2;
  EXPECT_TRUE(colours) << "no colours without NO_COLOR";
  EXPECT_EQ(terminal_left_as_found(plain), "");
}

// A locale that names Latin-1: an é of a name is its Latin-1 byte, the boxes are in the
// terminal's line drawing, as Latin-1 has no block glyphs; no UTF-8 at all.
TEST(TerminalTypesE2eTest, ALocaleOfAnotherCharacterSetGetsItsBytes) {
  TempDir dir;
  dir.write("LIST.LST", listing_line("CAF\x82", "TXT"));
  PtyProgram p(run_of(dir, {{"LANG", "en_US.ISO-8859-1"}}));
  ASSERT_EQ(p.wait_exit(), 0) << p.dump();
  const std::string& out = p.output();
  EXPECT_NE(out.find("CAF\xE9.TXT"), std::string::npos);
  EXPECT_EQ(out.find("\xE2\x96\x88"), std::string::npos);  // no UTF-8 block
  EXPECT_NE(out.find("\x1b(0a"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(dir.at("CAF\xC3\xA9.TXT")));  // the name on disk is UTF-8 still
  EXPECT_EQ(terminal_left_as_found(p), "");
}

// TERM unset on a terminal: what an xterm-like terminal gets, colours and UTF-8 boxes.
TEST(TerminalTypesE2eTest, AnUnsetTermIsTakenAsXtermLike) {
  TempDir dir;
  dir.write("LIST.LST", listing_of({"ONE.TXT"}));
  PtyProgram unset(run_of(dir, {{"TERM", ""}}));
  PtyProgram xterm(run_of(dir, {{"TERM", "xterm-256color"}}));
  ASSERT_EQ(unset.wait_exit(), 0);
  ASSERT_EQ(xterm.wait_exit(), 0);
  const auto frame = [](const PtyProgram& p) {
    return first_frame_where(p.output(), [](const VtScreen& s) { return s.contains("successfuly"); });
  };
  const auto a = frame(unset), b = frame(xterm);
  ASSERT_TRUE(a && b);
  for (int r = 1; r <= 25; ++r) {
    EXPECT_EQ(a->row_text(r), b->row_text(r)) << r;
    for (int c = 1; c <= 80; ++c) ASSERT_EQ(a->cell(r, c).pc_fg(), b->cell(r, c).pc_fg()) << r << "," << c;
  }
  EXPECT_EQ(a->cell(3, 20).pc_fg(), 15);
  EXPECT_EQ(a->row_text(1).substr(0, 3), "\u2588");
}

}  // namespace
}  // namespace zb::test
