// What a person sees of the program on a terminal: the real binary in a
// pseudo-terminal, read back through a terminal emulator.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <unistd.h>
#include <termios.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/listings.h"
#include "support/pty_harness.h"
#include "support/temp_dir.h"

namespace zb::test {
namespace {

std::string rep(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}
std::string blanks(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

const std::string full = "\u2588";
const std::string upper = "\u2580";
const std::string lower = "\u2584";

// A row of the picture: its text and, for each column, its PC foreground colour.
struct Row {
  std::string text;
  std::vector<int> fg;
};
Row row_of(std::initializer_list<std::pair<std::string, int>> pieces) {
  Row r;
  for (const auto& [text, colour] : pieces) {
    r.text += text;
    // One column per character (UTF-8 lead bytes only).
    for (unsigned char ch : text) {
      if ((ch & 0xC0) != 0x80) r.fg.push_back(colour);
    }
  }
  return r;
}

// The boxes, rows 1-8 and 18-25, with the default telephone number.
std::vector<Row> frame_rows() {
  const Row top = row_of({{full + rep(upper, 78) + full, 11}});
  const Row blank = row_of({{full + blanks(78) + full, 11}});
  const Row bottom = row_of({{full + rep(lower, 78) + full, 11}});
  const Row empty = row_of({{blanks(80), 11}});
  auto box_row = [](int colour, const std::string& middle, int tail) {
    return row_of({{full, 11}, {middle, colour}, {blanks(tail) + full, 11}});
  };
  std::vector<Row> rows(26);
  rows[1] = top;
  rows[2] = blank;
  rows[3] = box_row(15, blanks(16) + "Quorlantix BBS Zero Byte File Creation Utility", 16);
  rows[4] = box_row(14, blanks(24) + "Version 4.00 for Wildcat 3.xx", 25);
  rows[5] = box_row(13, blanks(23) + "Written by Vendramoquilastorbenx", 23);
  rows[6] = blank;
  rows[7] = bottom;
  rows[8] = empty;
  rows[18] = top;
  rows[19] = blank;
  rows[20] = box_row(15, blanks(5) + "Call Quorlantix BBS for the latest updates on any Quorlantix utility", 5);
  rows[21] = blank;
  rows[22] = box_row(13, blanks(22) + "(555)555-0199 for your first call.", 22);
  rows[23] = blank;
  rows[24] = bottom;
  rows[25] = empty;
  return rows;
}

// Glyphs and colours of one row; blanks in the empty rows are not held to a colour,
// only to black.
::testing::AssertionResult row_matches(const VtScreen& s, int row, const Row& want,
                                       bool check_fg = true) {
  std::string got;
  for (int c = 1; c <= 80; ++c) got += s.cell(row, c).utf8();
  if (got != want.text) {
    return ::testing::AssertionFailure() << "row " << row << " reads\n[" << got
                                         << "]\nnot\n[" << want.text << "]";
  }
  for (int c = 1; c <= 80; ++c) {
    const ScreenCell cell = s.cell(row, c);
    if (cell.pc_bg() != 0 || cell.blink || (check_fg && cell.pc_fg() != want.fg[c - 1])) {
      return ::testing::AssertionFailure()
             << "row " << row << " column " << c << ": colour " << cell.pc_fg() << " on "
             << cell.pc_bg() << (cell.blink ? " blinking" : "") << ", want "
             << want.fg[c - 1] << " on 0";
    }
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult frame_intact(const VtScreen& s) {
  const auto rows = frame_rows();
  for (int r : {1, 2, 3, 4, 5, 6, 7, 8, 18, 19, 20, 21, 22, 23, 24, 25}) {
    // Rows 8 and 25 are blank; their colour is whatever the last clear used.
    auto result = row_matches(s, r, rows[r], r != 8 && r != 25);
    if (!result) return result << "\n" << s.dump();
  }
  return ::testing::AssertionSuccess();
}

PtyOptions in_dir(const TempDir& dir, std::vector<std::string> args = {}) {
  PtyOptions o;
  o.cwd = dir.path();
  o.args = std::move(args);
  return o;
}

std::string listing_of(int entries) {
  std::string text;
  for (int i = 1; i <= entries; ++i) text += listing_line("F" + std::to_string(i), "TXT");
  return text;
}

// The entry as the work window shows it: count, four blanks, name, one blank.
std::string entry_text(int n) { return " " + std::to_string(n) + "     F" + std::to_string(n) + ".TXT "; }

bool same_modes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && a.c_cc[VMIN] == b.c_cc[VMIN] &&
         a.c_cc[VTIME] == b.c_cc[VTIME] && a.c_cc[VINTR] == b.c_cc[VINTR];
}

// Line entry waits for the listing's name with the cursor shown: everything before
// that wait has been written.
bool waiting_at_prompt(PtyProgram& p) {
  return p.wait_until([&] {
    return p.screen().contains("Example:") && p.cursor_visible() && p.cursor_row() == 14 &&
           p.cursor_col() == 1 && p.waiting_in_poll();
  });
}

TEST(ScreenE2eTest, FrameAndPromptBlockGlyphByGlyph) {
  TempDir dir;
  PtyProgram p(in_dir(dir));
  ASSERT_TRUE(waiting_at_prompt(p)) << p.dump();
  EXPECT_TRUE(frame_intact(p.screen()));
  const Row prompt = row_of(
      {{"What is the full DRIVE, PATH, and FILENAME of the directory listing to process?", 14},
       {" ", 14}});
  EXPECT_TRUE(row_matches(p.screen(), 9, prompt));
  EXPECT_TRUE(row_matches(p.screen(), 10, row_of({{blanks(80), 14}})));
  EXPECT_TRUE(row_matches(p.screen(), 11,
                          row_of({{"[ENTER] aborts at any time.", 15}, {blanks(53), 14}})));
  EXPECT_TRUE(row_matches(p.screen(), 12, row_of({{blanks(80), 14}})));
  EXPECT_TRUE(row_matches(p.screen(), 13,
                          row_of({{"Example:  C:\\WC30\\FILE.LST", 14}, {blanks(54), 14}})));
  for (int r = 14; r <= 17; ++r) EXPECT_EQ(p.row_text(r), blanks(80)) << r;
  EXPECT_EQ(p.screen().lines_scrolled_off(), 0);
  EXPECT_FALSE(p.screen().alternate_screen_used());
  // Line entry waits at the start of row 14 with the cursor shown as an underline;
  // what is typed is echoed there in bright white.
  EXPECT_TRUE(p.cursor_visible());
  EXPECT_EQ(p.cursor_row(), 14);
  EXPECT_EQ(p.cursor_col(), 1);
  EXPECT_EQ(p.screen().cursor_shape(), TermCursorShape::underline);
  p.send("ab");
  ASSERT_TRUE(p.wait_until([&] { return p.cursor_col() == 3; })) << p.dump();
  EXPECT_EQ(p.row_text(14).substr(0, 3), "ab ");
  EXPECT_EQ(p.cell(14, 1).pc_fg(), 15);
  p.send("\x7f\x7f\r");  // rubbed out with Backspace: an empty answer aborts
  EXPECT_EQ(p.wait_exit(), 3);
}

// The first frame that showed the success line, or null.
std::unique_ptr<VtScreen> success_frame(const PtyProgram& p) {
  return first_frame_where(p.output(), [](const VtScreen& s) {
    return s.contains("This session was successfuly completed");
  });
}

// The start of row `row` against `text`, column for column.
::testing::AssertionResult row_has_at(const VtScreen& s, int row, int col, const std::string& text) {
  int columns = 0;
  for (unsigned char ch : text) columns += (ch & 0xC0) != 0x80 ? 1 : 0;
  std::string got;
  for (int c = col; c < col + columns && c <= 80; ++c) got += s.cell(row, c).utf8();
  if (got == text) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "row " << row << " column " << col << ": [" << got
                                       << "] not [" << text << "]\n" << s.dump();
}

TEST(ScreenE2eTest, EntriesStandAtColumns1_29_57) {
  TempDir dir;
  dir.write("LIST.LST", listing_of(4));
  PtyProgram p(in_dir(dir, {"LIST.LST"}));
  ASSERT_EQ(p.wait_exit(), 0) << p.dump();
  auto done = success_frame(p);
  ASSERT_TRUE(done) << "no frame showed the success line";
  EXPECT_TRUE(frame_intact(*done));
  EXPECT_TRUE(row_has_at(*done, 9, 1, "Proccessing LIST.LST" + blanks(60)));
  EXPECT_EQ(done->cell(9, 1).pc_fg(), 12);
  EXPECT_TRUE(row_has_at(*done, 10, 1, entry_text(1)));
  EXPECT_TRUE(row_has_at(*done, 10, 29, entry_text(2)));
  EXPECT_TRUE(row_has_at(*done, 10, 57, entry_text(3)));
  EXPECT_TRUE(row_has_at(*done, 11, 1, entry_text(4) + blanks(80 - 16)));
  EXPECT_EQ(done->cell(10, 2).pc_fg(), 15);
  EXPECT_EQ(done->cell(10, 29).pc_fg(), 15);
  EXPECT_TRUE(row_has_at(*done, 12, 1, "This session was successfuly completed"));
  EXPECT_FALSE(done->cursor_visible()) << "the cursor is hidden while entries are shown";
  EXPECT_EQ(done->cell(12, 1).pc_fg(), 12);
  for (int r = 13; r <= 17; ++r) EXPECT_EQ(done->row_text(r), blanks(80)) << r;
}

TEST(ScreenE2eTest, TheWorkWindowScrollsUnderFixedBoxes) {
  TempDir dir;
  dir.write("LIST.LST", listing_of(40));
  PtyProgram p(in_dir(dir, {"LIST.LST"}));
  ASSERT_EQ(p.wait_exit(), 0) << p.dump();
  auto done = success_frame(p);
  ASSERT_TRUE(done) << "no frame showed the success line";
  EXPECT_TRUE(frame_intact(*done));
  // 40 entries and the lines around them take 16 rows of the 9-row window: the
  // window scrolled, its last rows hold the last entries and the success line.
  EXPECT_TRUE(row_has_at(*done, 9, 1, entry_text(22)));
  EXPECT_TRUE(row_has_at(*done, 14, 1, entry_text(37)));
  EXPECT_TRUE(row_has_at(*done, 14, 29, entry_text(38)));
  EXPECT_TRUE(row_has_at(*done, 14, 57, entry_text(39)));
  EXPECT_TRUE(row_has_at(*done, 15, 1, entry_text(40)));
  EXPECT_TRUE(row_has_at(*done, 16, 1, "This session was successfuly completed"));
  EXPECT_EQ(done->row_text(17), blanks(80));
  EXPECT_EQ(done->lines_scrolled_off(), 0) << "only the work window scrolls";
}

std::string read_file(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return "<missing>";
  std::string text;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  std::fclose(f);
  return text;
}

// A normal end and the end after the failure screens (an empty line in the listing
// names the file "." and its creation fails), which leaves its one line on standard
// error below the cleared screen.
TEST(ScreenE2eTest, EndsOnAClearedScreenWithTheTerminalAsFound) {
  const struct {
    const char* name;
    std::string listing;
    int status;
    std::string said;  // on row 1, from standard error
  } table[] = {
      {"success", listing_of(5), 0, ""},
      {"failure", listing_of(2) + "\r\n" + listing_of(1), 1,
       "zerobyte: line 3: \".\": Path/File access error (is a directory)"},
  };
  for (const auto& row : table) {
    TempDir dir;
    dir.write("LIST.LST", row.listing);
    PtyProgram p(in_dir(dir, {"LIST.LST"}));
    ASSERT_EQ(p.wait_exit(), row.status) << row.name << "\n" << p.dump();
    const std::string first = row.said + blanks(80 - static_cast<int>(row.said.size()));
    EXPECT_EQ(p.row_text(1), first) << row.name << p.dump();
    for (int r = 2; r <= 25; ++r) EXPECT_EQ(p.row_text(r), blanks(80)) << row.name << p.dump();
    EXPECT_EQ(p.cursor_row(), row.said.empty() ? 1 : 2) << row.name;
    EXPECT_EQ(p.cursor_col(), 1) << row.name;
    EXPECT_TRUE(p.cursor_visible()) << row.name;
    EXPECT_TRUE(same_modes(p.terminal_modes(), p.initial_modes())) << row.name;
    EXPECT_FALSE(p.screen().alternate_screen_used()) << row.name;
    EXPECT_EQ(p.screen().lines_scrolled_off(), 0) << row.name;
    // The last bytes give back the attributes, the cursor shape and the cursor.
    const std::string tail = p.output().substr(p.output().rfind("\x1b[?2026l"));
    EXPECT_NE(tail.find("\x1b[0m"), std::string::npos) << row.name;
    EXPECT_NE(tail.find("\x1b[0 q"), std::string::npos) << row.name;
    EXPECT_NE(tail.find("\x1b[?25h"), std::string::npos) << row.name;
  }
}

TEST(ScreenE2eTest, WithStandardOutputRedirectedTheScreenIsTheControllingTerminal) {
  TempDir dir;
  dir.write("LIST.LST", listing_of(3));
  PtyOptions o = in_dir(dir, {"LIST.LST"});
  o.stdout_file = dir.path() + "/stdout.txt";
  PtyProgram p(o);
  ASSERT_EQ(p.wait_exit(), 0) << p.dump();
  auto shown = success_frame(p);
  ASSERT_TRUE(shown) << "nothing drawn on the terminal";
  EXPECT_TRUE(frame_intact(*shown));
  EXPECT_TRUE(row_has_at(*shown, 10, 29, entry_text(2)));
  EXPECT_EQ(read_file(o.stdout_file), "") << "no screen bytes in the redirected output";
  EXPECT_TRUE(same_modes(p.terminal_modes(), p.initial_modes()));
}

// A terminal on standard input that is no controlling terminal (`setsid zerobyte
// </dev/pts/N >file`): no screen is drawn, but its keys are read in raw mode, so Enter
// ends the name, and its modes are given back at the end.
TEST(ScreenE2eTest, AKeyTerminalWithoutAControllingTerminalIsReadRaw) {
  TempDir dir;
  dir.write("LIST.LST", listing_of(3));
  PtyOptions o = in_dir(dir, {});
  o.stdout_file = dir.path() + "/stdout.txt";
  o.program = "/usr/bin/setsid";
  o.args = {"--wait", program_path()};
  PtyProgram p(o);
  ASSERT_TRUE(p.wait_until([&] { return (p.terminal_modes().c_lflag & ICANON) == 0; })) << "never in raw mode";
  p.send("LIST.LST\r");
  ASSERT_EQ(p.wait_exit(), 0) << read_file(o.stdout_file);
  EXPECT_TRUE(std::filesystem::exists(dir.path() + "/F3.TXT"));
  EXPECT_TRUE(same_modes(p.terminal_modes(), p.initial_modes()));
}

// The screen on a terminal of its own (standard output), the keys on the controlling
// terminal: when the screen's terminal closes, the keys still work, and an empty name
// (Ctrl-U, then Enter) ends the run.
TEST(ScreenE2eTest, WhenOnlyTheScreensTerminalClosesTheKeysStillWork) {
  TempDir dir;
  int screen_master = -1, screen_slave = -1;
  ASSERT_EQ(openpty(&screen_master, &screen_slave, nullptr, nullptr, nullptr), 0);
  fcntl(screen_master, F_SETFD, FD_CLOEXEC);
  PtyOptions o = in_dir(dir, {});
  o.stdout_fd = screen_slave;
  PtyProgram p(o);
  close(screen_slave);
  // The prompt is drawn on the screen's terminal, whose master is then closed.
  std::string shown;
  char buffer[4096];
  for (int i = 0; i < 2000 && shown.find("Example:") == std::string::npos; ++i) {
    pollfd in{screen_master, POLLIN, 0};
    if (poll(&in, 1, 10) == 1) {
      const ssize_t n = read(screen_master, buffer, sizeof buffer);
      if (n > 0) shown.append(buffer, static_cast<std::size_t>(n));
    }
  }
  ASSERT_NE(shown.find("Example:"), std::string::npos) << "no prompt on the screen's terminal";
  close(screen_master);
  p.send("abc");
  ASSERT_TRUE(p.wait_until([&] { return p.waiting_in_poll(); }));
  p.send("\x15\r");
  EXPECT_TRUE(p.wait_exit().has_value()) << "the keys no longer worked";
  EXPECT_TRUE(same_modes(p.terminal_modes(), p.initial_modes()));
}

TEST(ScreenE2eTest, WithoutAnyTerminalTheProgramStillWorks) {
  TempDir dir;
  dir.write("LIST.LST", listing_of(3));
  const std::string out = dir.path() + "/out.txt";
  EXPECT_EQ(run_without_terminal(in_dir(dir, {"LIST.LST"}), out), 0) << read_file(out);
  for (const char* name : {"F1.TXT", "F2.TXT", "F3.TXT"}) {
    EXPECT_TRUE(std::filesystem::exists(dir.path() + "/" + name)) << name;
  }
  EXPECT_EQ(read_file(out).find('\x1b'), std::string::npos) << "escape sequences with no terminal";
}

TEST(ScreenE2eTest, ControlBytesOfAListingLineShowAsGlyphs) {
  TempDir dir;
  // ESC [ 2 J would clear a terminal, BEL would ring it, SO would switch its
  // character set; in a listing line they are characters of a name.
  std::string listing = listing_line("A\x1b[2J\x0e\x01", "\x7f\x1b" "c");
  listing += listing_line("NEXT", "TXT");
  dir.write("LIST.LST", listing);
  PtyProgram p(in_dir(dir, {"LIST.LST"}));
  ASSERT_TRUE(p.wait_exit()) << p.dump();
  auto shown = first_frame_where(p.output(), [](const VtScreen& s) {
    return s.row_text(10).find("A\u2190[2J") != std::string::npos;
  });
  ASSERT_TRUE(shown) << p.dump();
  EXPECT_TRUE(row_has_at(*shown, 10, 1, " 1     A\u2190[2J\u266b\u263a.\u2302\u2190c "));
  EXPECT_TRUE(frame_intact(*shown));
  EXPECT_FALSE(shown->alternate_screen_used());
  // The terminal kept its state: a later frame still draws the box glyphs right.
  EXPECT_TRUE(same_modes(p.terminal_modes(), p.initial_modes()));
  for (unsigned char b : p.output()) {
    EXPECT_TRUE(b >= 0x20 || b == 0x1b || b == '\r' || b == '\n' || b == '\a')
        << "raw control byte " << int(b);
  }
}

TEST(ScreenE2eTest, BellByteInAListingLineRingsTheTerminalsBell) {
  TempDir dir;
  dir.write("LIST.LST", listing_line("BE\aLL", "TXT"));
  PtyProgram p(in_dir(dir, {"LIST.LST"}));
  ASSERT_TRUE(p.wait_exit()) << p.dump();
  auto shown = first_frame_where(p.output(), [](const VtScreen& s) {
    return s.row_text(10).find("BELL.TXT") != std::string::npos;
  });
  ASSERT_TRUE(shown) << p.dump();
  EXPECT_GE(p.screen().bells(), 1);
}

// Every way the program can be ended from outside gives the terminal back: each
// standard signal whose default action ends the process.
TEST(ScreenE2eTest, SignalsRestoreTheTerminal) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGALRM, SIGVTALRM,
                  SIGPROF, SIGUSR1, SIGUSR2, SIGXCPU, SIGSYS, SIGTRAP, SIGPWR, SIGIO, SIGSTKFLT}) {
    TempDir dir;
    PtyProgram p(in_dir(dir));
    ASSERT_TRUE(waiting_at_prompt(p)) << p.dump();
    ASSERT_FALSE(same_modes(p.terminal_modes(), p.initial_modes())) << "raw mode while running";
    const std::size_t before = p.bytes_received();
    p.signal(sig);
    EXPECT_EQ(p.wait_exit(), 128 + sig) << strsignal(sig);
    EXPECT_TRUE(same_modes(p.terminal_modes(), p.initial_modes())) << strsignal(sig);
    // A hang-up too: "kill -HUP" sends it to a terminal that is still there.
    const std::string after = p.output().substr(before);
    EXPECT_TRUE(p.cursor_visible()) << strsignal(sig);
    EXPECT_NE(after.find("\x1b[0m"), std::string::npos) << strsignal(sig);
    // The key reader's modes are given back too (bracketed paste here).
    EXPECT_NE(after.find("\x1b[?2004l"), std::string::npos) << strsignal(sig);
    // The shell's prompt comes below the picture.
    EXPECT_EQ(p.cursor_row(), 25) << strsignal(sig);
    EXPECT_EQ(p.cursor_col(), 1) << strsignal(sig);
  }
}

// Raw mode is entered without flushing: what was typed before the program took the
// terminal is still read, whenever it was typed.
TEST(ScreenE2eTest, KeysTypedBeforeTheStartAreKept) {
  TempDir dir;
  dir.write("LIST.LST", listing_of(2));
  PtyProgram p(in_dir(dir));
  p.send("list.lst");
  ASSERT_TRUE(p.wait_for_text(14, "list.lst")) << p.dump();
  p.send("\r");
  ASSERT_EQ(p.wait_exit(), 0) << p.dump();
  EXPECT_TRUE(std::filesystem::exists(dir.path() + "/F1.TXT"));
  EXPECT_TRUE(std::filesystem::exists(dir.path() + "/F2.TXT"));
}

// A stop from outside gives the terminal back for as long as the program is stopped;
// when it continues it takes the terminal again and draws everything anew.
TEST(ScreenE2eTest, StopAndContinueGiveBackAndRetakeTheTerminal) {
  TempDir dir;
  PtyProgram p(in_dir(dir));
  ASSERT_TRUE(waiting_at_prompt(p)) << p.dump();
  p.signal(SIGTSTP);
  ASSERT_TRUE(p.wait_until([&] { return same_modes(p.terminal_modes(), p.initial_modes()); }))
      << "modes not given back while stopped";
  ASSERT_TRUE(p.wait_until([&] { return p.cursor_visible(); }));
  // Continued only once it has stopped, as a shell's "fg" does.
  ASSERT_TRUE(p.wait_until([&] { return p.stopped(); })) << "never stopped";

  p.signal(SIGCONT);
  ASSERT_TRUE(p.wait_until([&] { return !same_modes(p.terminal_modes(), p.initial_modes()); }))
      << "raw mode not taken again";
  // Drawn anew (the stop moved the picture up a line): the frame stands where it belongs.
  ASSERT_TRUE(p.wait_until([&] { return frame_intact(p.screen()) && p.cursor_row() == 14; }))
      << p.dump();
  p.send("\r");
  EXPECT_EQ(p.wait_exit(), 3);  // an empty name
  EXPECT_TRUE(same_modes(p.terminal_modes(), p.initial_modes()));
}

TEST(ScreenE2eTest, AHangUpEndsTheProgram) {
  TempDir dir;
  PtyProgram p(in_dir(dir));
  ASSERT_TRUE(waiting_at_prompt(p)) << p.dump();
  p.hang_up();
  const auto status = p.wait_exit();
  ASSERT_TRUE(status.has_value()) << "the program outlived its terminal";
}

TEST(ScreenE2eTest, ResizeRedrawsAndSmallTerminalsSayWhatIsNeeded) {
  TempDir dir;
  PtyProgram p(in_dir(dir));
  ASSERT_TRUE(waiting_at_prompt(p)) << p.dump();

  // Redrawn while the program waits for a key, with nothing typed.
  p.resize(20, 60);
  ASSERT_TRUE(p.wait_for_text(20, "zerobyte needs a terminal of 80x25; this one is 60x20"))
      << p.dump();
  EXPECT_EQ(p.row_text(1), full + rep(upper, 59));
  EXPECT_EQ(p.row_text(18), full + rep(upper, 59));
  EXPECT_EQ(p.row_text(19), full + blanks(59));

  // 80x24, the common default, loses only row 25 and needs no note.
  p.resize(24, 80);
  ASSERT_TRUE(p.wait_until([&] { return !p.screen().contains("zerobyte needs"); })) << p.dump();
  ASSERT_TRUE(p.wait_for_text(24, lower + lower)) << p.dump();
  for (int r : {1, 2, 3, 4, 5, 6, 7, 8, 18, 19, 20, 21, 22, 23, 24}) {
    EXPECT_TRUE(row_matches(p.screen(), r, frame_rows()[r], r != 8)) << r;
  }

  // Larger than needed: the picture at the top left, the rest blank.
  p.resize(30, 100);
  // Row 25 is blank at once in the larger emulator: wait for the redraw itself.
  ASSERT_TRUE(p.wait_until([&] {
    return p.row_text(25) == blanks(100) && static_cast<bool>(frame_intact(p.screen()));
  })) << p.dump();
  EXPECT_TRUE(frame_intact(p.screen()));
  for (int r = 1; r <= 30; ++r) {
    EXPECT_EQ(p.row_text(r).substr(p.row_text(r).size() - 20), blanks(20)) << r;
  }
  p.send("\r");
  EXPECT_EQ(p.wait_exit(), 3);
}

// Not a limit on time: frames may be coalesced, which only lowers the count, so the
// bound holds however fast the machine is. The figure is printed for the record.
TEST(ScreenE2eTest, BytesPerEntryForTenThousandEntries) {
  TempDir dir;
  const int entries = 10000;
  dir.write("LIST.LST", listing_of(entries));
  PtyProgram p(in_dir(dir, {"LIST.LST"}));
  ASSERT_EQ(p.wait_exit(std::chrono::seconds(120)), 0) << p.dump();
  ASSERT_TRUE(std::filesystem::exists(dir.path() + "/F10000.TXT"));
  const double per_entry = static_cast<double>(p.bytes_received()) / entries;
  std::printf("terminal bytes: %zu in all, %.2f per entry\n", p.bytes_received(), per_entry);
  RecordProperty("bytes_per_entry", std::to_string(per_entry));
  EXPECT_LT(per_entry, 80.0);
}

}  // namespace
}  // namespace zb::test
