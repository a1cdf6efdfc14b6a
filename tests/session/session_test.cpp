// Whole sessions in-process: the screens a person sees, the files left on disk, the
// exit status, on scripted keys and a virtual clock.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/session_harness.h"

namespace zb::test {
namespace {

constexpr char crlf[] = "\r\n";
const std::string top_border = "\xDB" + std::string(78, '\xDF') + "\xDB";
const std::string bottom_border = "\xDB" + std::string(78, '\xDC') + "\xDB";

// The boxes stand on rows 1-7 and 18-24; rows 8 and 25 stay blank.
void expect_frame_intact(const TextScreen& f) {
  EXPECT_EQ(f.row_text(Row(1)), top_border);
  EXPECT_EQ(f.row_text(Row(7)), bottom_border);
  EXPECT_EQ(trimmed_row(f, 8), "");
  EXPECT_EQ(f.row_text(Row(18)), top_border);
  EXPECT_EQ(f.row_text(Row(24)), bottom_border);
  EXPECT_EQ(trimmed_row(f, 25), "");
  EXPECT_NE(f.row_text(Row(3)).find("Quorlantix BBS Zero Byte File Creation Utility"), std::string::npos);
  EXPECT_NE(f.row_text(Row(22)).find("(555)555-0199 for your first call."), std::string::npos);
}

TEST(SessionTest, CommandTailRunCreatesEveryEntryInZonesAndEndsOnAClearedScreen) {
  SessionHarness h("list.lst");
  h.dir.write("LIST.LST", listing({dir_line("COMMAND", "COM"), dir_line("README", ""),
                                   dir_line("AUTOEXEC", "BAT")}));
  h.dir.write("AUTOEXEC.BAT", "echo data\r\n");
  EXPECT_EQ(h.run(), 0);

  EXPECT_EQ(h.dir.size("COMMAND.COM"), 0);
  EXPECT_EQ(h.dir.size("README"), 0);
  EXPECT_EQ(h.dir.size("AUTOEXEC.BAT"), 0);  // cut to length zero
  EXPECT_GT(h.dir.size("LIST.LST"), 0);      // the listing is only read
  EXPECT_EQ(h.keys.empty_polls(), 3u);             // one poll per entry, none on the command-tail path

  const TextScreen* f = h.frame_with("This session was successfuly completed");
  ASSERT_NE(f, nullptr);
  expect_frame_intact(*f);
  EXPECT_EQ(trimmed_row(*f, 9), "Proccessing LIST.LST");
  EXPECT_EQ(f->cell(Row(9), Column(1)).attr, 12);
  EXPECT_EQ(f->cell(Row(9), Column(13)).attr, 12);
  // Entries of full 8.3 names stand three to a row, at columns 1, 29 and 57.
  std::string row10 = f->row_text(Row(10));
  EXPECT_EQ(row10.substr(0, 18), " 1     COMMAND.COM");
  EXPECT_EQ(row10.substr(28, 17), " 2     README.   ");
  EXPECT_EQ(row10.substr(56, 19), " 3     AUTOEXEC.BAT");
  EXPECT_EQ(f->cell(Row(10), Column(2)).attr, 15);
  EXPECT_EQ(trimmed_row(*f, 11), "");
  EXPECT_EQ(trimmed_row(*f, 12), "This session was successfuly completed");
  EXPECT_EQ(f->cell(Row(12), Column(1)).attr, 12);

  // The end: the whole screen blank in bright white on black, cursor home.
  for (int r = 1; r <= 25; ++r) EXPECT_EQ(trimmed_row(h.screen, r), "") << r;
  EXPECT_EQ(h.screen.cell(Row(13), Column(40)).attr, 15);
  EXPECT_EQ(h.screen.cursor_row(), Row(1));
  EXPECT_EQ(h.screen.cursor_col(), Column(1));
  EXPECT_EQ(h.out.text(), "");  // the normal end prints nothing
}

TEST(SessionTest, TypedNameIsShownAsTypedAndOpenedInCapitals) {
  SessionHarness h("");
  h.dir.write("LIST.LST", listing({dir_line("ONE", "TXT")}));
  h.keys.type("list.lst\r");
  EXPECT_EQ(h.run(), 0);
  EXPECT_EQ(h.dir.size("ONE.TXT"), 0);
  // The name as typed, after the typed text on the prompt's row.
  EXPECT_NE(std::find(h.display.finished_lines.begin(), h.display.finished_lines.end(),
                      "list.lstLooking for list.lst"),
            h.display.finished_lines.end());
  const TextScreen* f = h.frame_with("Proccessing LIST.LST");
  ASSERT_NE(f, nullptr);
  expect_frame_intact(*f);
}

TEST(SessionTest, PromptBlockFillsWorkRowsNineToThirteen) {
  SessionHarness h("");
  h.keys.type("\r");
  EXPECT_EQ(h.run(), 3);
  ASSERT_FALSE(h.display.frames.empty());
  const TextScreen& f = h.display.frames.front();  // the prompt waiting for the name
  expect_frame_intact(f);
  EXPECT_EQ(trimmed_row(f, 9),
            "What is the full DRIVE, PATH, and FILENAME of the directory listing to process?");
  EXPECT_EQ(f.cell(Row(9), Column(1)).attr, 14);
  EXPECT_EQ(trimmed_row(f, 10), "");
  EXPECT_EQ(trimmed_row(f, 11), "[ENTER] aborts at any time.");
  EXPECT_EQ(f.cell(Row(11), Column(1)).attr, 15);
  EXPECT_EQ(trimmed_row(f, 12), "");
  EXPECT_EQ(trimmed_row(f, 13), "Example:  C:\\WC30\\FILE.LST");
  EXPECT_EQ(f.cell(Row(13), Column(1)).attr, 14);
  EXPECT_EQ(f.cursor_row(), Row(14));
  EXPECT_EQ(f.cursor_col(), Column(1));
}

TEST(SessionTest, FrameRowsHaveTheirColours) {
  SessionHarness h("");
  h.keys.type("\r");
  h.run();
  const TextScreen& f = h.display.frames.front();
  struct Piece {
    int row, col;
    std::uint8_t glyph, attr;
  } pieces[] = {
      {1, 1, 0xDB, 11},  {1, 2, 0xDF, 11},  {1, 80, 0xDB, 11}, {2, 1, 0xDB, 11},
      {2, 80, 0xDB, 11}, {3, 18, 'Q', 15},  {3, 80, 0xDB, 11}, {4, 26, 'V', 14},
      {5, 25, 'W', 13},  {7, 40, 0xDC, 11}, {20, 7, 'C', 15},  {22, 24, '(', 13},
      {22, 57, '.', 13}, {22, 80, 0xDB, 11}, {24, 1, 0xDB, 11}};
  for (const Piece& p : pieces) {
    EXPECT_EQ(f.cell(Row(p.row), Column(p.col)).glyph, p.glyph) << p.row << "," << p.col;
    EXPECT_EQ(f.cell(Row(p.row), Column(p.col)).attr, p.attr) << p.row << "," << p.col;
  }
}

TEST(SessionTest, EmptyAnswerAborts) {
  SessionHarness h("");
  h.keys.type("\r");
  EXPECT_EQ(h.run(), 3);
  EXPECT_EQ(h.session->broken_off_line(), "aborted at the prompt: nothing was read or made");
  const TextScreen* f = h.frame_with("You have aborted this session!");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(trimmed_row(*f, 15), "You have aborted this session!");
  EXPECT_EQ(f->cell(Row(15), Column(1)).attr, 12);
  const TextScreen* g = h.frame_with("Returning to DOS.");
  ASSERT_NE(g, nullptr);
  expect_frame_intact(*g);
  EXPECT_EQ(h.dir.names(), std::vector<std::string>{});
}

TEST(SessionTest, KeyDuringProcessingAbortsBeforeTheNextLineAndKeepsEarlierFiles) {
  SessionHarness h("list.lst");
  std::string text;
  for (int i = 1; i <= 10; ++i) text += dir_line("F" + std::to_string(i), "DAT") + crlf;
  h.dir.write("LIST.LST", text);
  h.dir.write("F2.DAT", "data");
  h.keys.after_polls(3, KeyEvent::character(3));  // Ctrl-C is a key like any other here
  EXPECT_EQ(h.run(), 3);
  EXPECT_EQ(h.dir.names(), (std::vector<std::string>{"F1.DAT", "F2.DAT", "F3.DAT", "LIST.LST"}));
  EXPECT_EQ(h.session->broken_off_line(), "aborted before line 4 of \"LIST.LST\": 2 files made, 1 cut");
  const TextScreen* f = h.frame_with("You have aborted this session!");
  {
    // Read in a form, the lines that name no file count too: the key, at the third poll,
    // comes after the header, F1's line and the blank line, before F2's line 4 (an
    // entry's count would say line 2).
    SessionHarness formed("list.lst");
    formed.options.form = ListingForm::dir;
    formed.dir.write("LIST.LST", "Directory of C:\\.\r\n" + dir_line("F1", "DAT") + crlf + "\r\n" +
                                     dir_line("F2", "DAT") + crlf + dir_line("F3", "DAT") + crlf +
                                     dir_line("F4", "DAT") + crlf);
    formed.keys.after_polls(3, KeyEvent::character(3));
    EXPECT_EQ(formed.run(), 3);
    EXPECT_EQ(formed.session->broken_off_line(), "aborted before line 4 of \"LIST.LST\": 1 file made, 0 cut");
  }
  ASSERT_NE(f, nullptr);
  expect_frame_intact(*f);
}

TEST(SessionTest, BreakKeyDuringProcessingDoesNotStopIt) {
  SessionHarness h("list.lst");
  h.dir.write("LIST.LST", listing({dir_line("A", "1"), dir_line("B", "2")}));
  h.keys.key(KeyEvent::break_key());
  h.keys.key(KeyEvent::extended(28));  // Alt-Enter: discarded
  EXPECT_EQ(h.run(), 0);
  EXPECT_EQ(h.dir.size("A.1"), 0);
  EXPECT_EQ(h.dir.size("B.2"), 0);
}

TEST(SessionTest, MissingListingRunsFiveSirensTheExplanationAndTheFullWait) {
  SessionHarness h("missing.lst");
  EXPECT_EQ(h.run(), 1);
  // Five sirens of 60 polls each, then the 20000 polls of the explanation's wait.
  EXPECT_EQ(h.keys.empty_polls(), 5u * 60 + 20000);
  const TextScreen* alert = h.frame_with("   RED ALERT!!!   RED ALERT!!!");
  ASSERT_NE(alert, nullptr);
  expect_frame_intact(*alert);
  const TextScreen* last = h.frame_with("The last line from the input file read 'MISSING.LST'");
  ASSERT_NE(last, nullptr);
  expect_frame_intact(*last);
  // The last texts scroll the window: last line, empty line, then the request.
  EXPECT_EQ(trimmed_row(*last, 14), "The last line from the input file read 'MISSING.LST'");
  EXPECT_EQ(trimmed_row(*last, 15), "");
  EXPECT_EQ(trimmed_row(*last, 16), "Hit [Enter] to continue");
  EXPECT_EQ(trimmed_row(*last, 17), "");
  EXPECT_EQ(h.out.text(), "");  // ends through the normal end: no report, no end prompt
}

TEST(SessionTest, AlarmTextsAndColours) {
  SessionHarness h("missing.lst");
  h.run();
  const TextScreen* f = h.frame_with("Hit [Enter] to continue.");
  ASSERT_NE(f, nullptr);
  // From row 10, after "Proccessing" on row 9: empty, alert, empty, illogical, empty,
  // hit enter.
  EXPECT_EQ(trimmed_row(*f, 10), "");
  EXPECT_EQ(trimmed_row(*f, 11),
            "   RED ALERT!!!   RED ALERT!!!   RED ALERT!!!   RED ALERT!!!   RED ALERT!!!");
  EXPECT_EQ(f->cell(Row(11), Column(4)).attr, 12);
  EXPECT_EQ(trimmed_row(*f, 13),
            "   It is highly illogical that you would input a bad filename or path name.");
  EXPECT_EQ(f->cell(Row(13), Column(4)).attr, 15);
  EXPECT_EQ(trimmed_row(*f, 15), "Hit [Enter] to continue.");
}

TEST(SessionTest, KeyDuringTheAlarmGoesStraightToTheExplanation) {
  SessionHarness h("missing.lst");
  h.keys.after_polls(10, KeyEvent::character(13));
  EXPECT_EQ(h.run(), 1);
  EXPECT_EQ(h.keys.empty_polls(), 10u + 20000);
  EXPECT_NE(h.frame_with("3.> Magnetic interference from a hostile alien."), nullptr);
}

TEST(SessionTest, KeyTypedBeforeTheAlarmEndsTheFirstSirenAtItsFirstPoll) {
  SessionHarness h("missing.lst");
  h.keys.type("\r");
  EXPECT_EQ(h.run(), 1);
  EXPECT_EQ(h.keys.empty_polls(), 20000u);
}

TEST(SessionTest, KeyDuringTheExplanationEndsTheWaitAtItsFirstPoll) {
  SessionHarness h("missing.lst");
  h.keys.after_polls(300, KeyEvent::character('x'));  // after the five sirens
  EXPECT_EQ(h.run(), 1);
  EXPECT_EQ(h.keys.empty_polls(), 300u);
}

TEST(SessionTest, FailedEntryStopsProcessingShowsItsNameAndKeepsEarlierFiles) {
  SessionHarness h("list.lst");
  h.dir.write("LIST.LST", listing({dir_line("FIRST", "TXT"), dir_line("SECOND", "TXT"), "",
                                   dir_line("THIRD", "TXT")}));
  h.keys.after_polls(3, KeyEvent::character(13));  // skips the alarm
  EXPECT_EQ(h.run(), 1);
  EXPECT_EQ(h.dir.names(), (std::vector<std::string>{"FIRST.TXT", "LIST.LST", "SECOND.TXT"}));
  EXPECT_NE(h.frame_with("The last line from the input file read '.'"), nullptr);
}

TEST(SessionTest, WorkWindowScrollsUnderFixedBoxes) {
  SessionHarness h("list.lst");
  std::string text;
  for (int i = 1; i <= 60; ++i) text += dir_line("N" + std::to_string(i), "X") + crlf;
  h.dir.write("LIST.LST", text);
  EXPECT_EQ(h.run(), 0);
  EXPECT_EQ(h.dir.names().size(), 61u);
  const TextScreen* f = h.frame_with("This session was successfuly completed");
  ASSERT_NE(f, nullptr);
  expect_frame_intact(*f);
  // The success line ends the window's bottom row and scrolls it; the last entry stands
  // above it.
  EXPECT_EQ(trimmed_row(*f, 16), "This session was successfuly completed");
  EXPECT_EQ(trimmed_row(*f, 17), "");
  bool last_entry_shown = false;
  for (int r = 9; r < 16; ++r) last_entry_shown |= f->row_text(Row(r)).find("N60.X") != std::string::npos;
  EXPECT_TRUE(last_entry_shown);
}

TEST(SessionTest, EmptyListingCompletesWithoutFiles) {
  SessionHarness h("list.lst");
  h.dir.write("LIST.LST", "");
  EXPECT_EQ(h.run(), 0);
  EXPECT_EQ(h.dir.names(), std::vector<std::string>{"LIST.LST"});
  const TextScreen* f = h.frame_with("This session was successfuly completed");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(trimmed_row(*f, 9), "Proccessing LIST.LST");
  EXPECT_EQ(trimmed_row(*f, 10), "");
  EXPECT_EQ(trimmed_row(*f, 11), "This session was successfuly completed");
}

TEST(SessionTest, KeyRowShownAtThePromptIsDrawnByTheFinalClear) {
  SessionHarness h("");
  h.keys.key(KeyEvent::character(20));  // Ctrl-T
  h.keys.type("\r");
  EXPECT_EQ(h.run(), 3);
  std::string expected;
  for (int k = 1; k <= 10; ++k) {
    std::string cell = std::to_string(k);
    cell.resize(8, ' ');
    expected += cell;
  }
  EXPECT_EQ(h.screen.row_text(Row(25)), expected);
  EXPECT_EQ(h.screen.cell(Row(25), Column(1)).attr, 15);
}

TEST(SessionTest, BreakAtThePromptEndsWithBreakTextAndNoFiles) {
  SessionHarness h("");
  h.dir.write("LIST.LST", listing({dir_line("A", "B")}));
  h.keys.type("list");
  h.keys.key(KeyEvent::character(3));
  EXPECT_EQ(h.run(), 3);
  EXPECT_EQ(h.session->broken_off_line(), "aborted at the prompt: nothing was read or made");
  EXPECT_EQ(h.out.text(), "*Break*");  // standard output is not the console here
  EXPECT_EQ(h.dir.names(), std::vector<std::string>{"LIST.LST"});
}

TEST(SessionTest, BreakOnTheConsoleShowsTheEndPromptAndWaitsForAFreshKey) {
  SessionHarness h("", Program::Streams{true, true});
  h.keys.type("ab");
  h.keys.key(KeyEvent::character(3));
  h.keys.type("zz");                                        // typed ahead: discarded
  h.keys.key(KeyEvent::character('q'), std::chrono::seconds(30));  // pressed afterwards
  EXPECT_EQ(h.run(), 3);
  EXPECT_EQ(h.display.plain, "*Break*\r\nHit any key to return to system\r\n");
  EXPECT_GE(h.clock.now(), std::chrono::seconds(30));
}

// The one line the program says at the end of a run that failed: what failed, the name
// worked on and, for an entry, its line in the listing.
TEST(SessionTest, FailureLineNamesWhatFailedWhereAndWhy) {
  const struct {
    const char* name;
    std::string tail;      // "" for the prompt
    std::string listing;   // written as LIST.LST
    std::string typed;     // at the prompt, redirected
    std::optional<std::string> line;
  } cases[] = {
      {"completed", "list.lst", listing({dir_line("A", "TXT")}), "", std::nullopt},
      {"an entry", "list.lst", listing({dir_line("A", "TXT"), dir_line("B", "TXT"), ""}), "",
       "line 3: \".\": Path/File access error (is a directory)"},
      // A DIR listing left whole: the form that reads it is named, at its blank line too.
      {"a blank line after a header", "list.lst",
       listing({"Directory of C:\\.", dir_line("A", "TXT"), ""}), "",
       "line 3: \".\": Path/File access error (is a directory; the listing looks like --form dir)"},
      {"a dot entry", "list.lst", listing({"..             <DIR>            25-12-2026  2:37", dir_line("A", "TXT")}),
       "", "line 1: \"...   \": Bad file name (the listing looks like --form dir)"},
      // An entry that fails as an entry names no form.
      {"a bad name", "list.lst", listing({dir_line("A", "TXT"), dir_line("A+B", "TXT")}), "",
       "line 2: \"A+B.TXT\": Bad file name"},
      {"a read-only entry", "list.lst", listing({dir_line("RO", "TXT")}), "",
       "line 1: \"RO.TXT\": Path/File access error (no write permission)"},
      {"the listing itself", "list.lst", listing({dir_line("LIST", "LST")}), "",
       "line 1: \"LIST.LST\": File already open (it is the listing being read)"},
      // The control byte is escaped where the line is written, as every message's are.
      {"a name with a control byte", "list.lst", listing({dir_line("A\x1B" "B", "TXT")}), "",
       "line 1: \"A\x1B" "B.TXT\": Bad file name"},
      {"the listing", "nothere.lst", "", "", "\"NOTHERE.LST\": File not found"},
      {"a typed name, in capitals", "", "", "nothere.lst\r", "\"NOTHERE.LST\": File not found"},
      {"the prompt", "", "", "unfinished", "the listing's name: Input past end of file"},
  };
  for (const auto& c : cases) {
    SessionHarness h(c.tail, {}, !c.typed.empty());
    if (!c.listing.empty()) h.dir.write("LIST.LST", c.listing);
    h.dir.write("RO.TXT", "data");
    ::chmod(h.dir.at("RO.TXT").c_str(), 0444);
    h.keys.type(c.typed);
    h.run();
    EXPECT_EQ(h.session->failure_line(), c.line) << c.name;
  }
}

// With the listing's dates: a device line makes no file, so it is no entry that kept its
// time.
TEST(SessionTest, ADeviceLineIsNoEntryThatKeptItsTime) {
  SessionHarness h("list.lst");
  h.options.dates = EntryDates::listing;
  h.dir.write("LIST.LST", listing({"SCRN:", "A        TXT     1234 03-14-94  12:00p"}));
  EXPECT_EQ(h.run(), 0);
  EXPECT_EQ(h.dir.size("A.TXT"), 0);
  EXPECT_EQ(h.session->dates_lines(), std::vector<std::string>{});
}

// The dates of a listing file are read ahead of its entries, watched for a key as the
// entries are: a key then aborts before any file is made.
TEST(SessionTest, AKeyWhileTheDatesAreReadAheadAborts) {
  SessionHarness h("list.lst");
  h.options.dates = EntryDates::listing;
  std::string text;
  for (int i = 1; i <= 10; ++i) text += dir_line("F" + std::to_string(i), "DAT") + crlf;
  h.dir.write("LIST.LST", text);
  h.keys.after_polls(3, KeyEvent::character('x'));
  EXPECT_EQ(h.run(), 3);
  EXPECT_EQ(h.dir.names(), std::vector<std::string>{"LIST.LST"});
  EXPECT_EQ(h.session->broken_off_line(), "aborted before line 1 of \"LIST.LST\": 0 files made, 0 cut");
  EXPECT_NE(h.frame_with("You have aborted this session!"), nullptr);
}

// A line that cannot be read ends the reading ahead quietly: it fails at its own entry,
// after the entries before it got the dates they had.
TEST(SessionTest, ALineTooLongFailsAtItsOwnEntryNotWhileTheDatesAreReadAhead) {
  SessionHarness h("list.lst");
  h.options.dates = EntryDates::listing;
  h.dir.write("LIST.LST", listing({"A        TXT     1234 14-03-94  12:00", std::string(40000, 'X')}));
  EXPECT_EQ(h.run(), 1);
  EXPECT_EQ(h.dir.size("A.TXT"), 0);
  EXPECT_EQ(h.session->failure_line(), "line 2 of \"LIST.LST\": Illegal function call");
}

// Past 16,777,216 entries the screen's count, in single precision, stands still, as it
// always has; the failure line says which line it was all the same. Started near there:
// a listing of that many lines would take seconds.
TEST(SessionTest, TheFailureLineCountsExactlyWhereTheScreensCountStandsStill) {
  SessionHarness h("list.lst");
  h.session = std::make_unique<Session>(*h.console, h.options, EntryCount{16777215.0f, 16777215});
  h.dir.write("LIST.LST", listing({"SCRN:", "SCRN:", "SCRN:", "BAD*     TXT"}));
  h.run();
  EXPECT_EQ(h.session->failure_line(), "line 16777218: \"BAD*.TXT\": Bad file name");
  const TextScreen* f = h.frame_with("BAD*.TXT");
  ASSERT_NE(f, nullptr);
  // Seven digits of single precision: every one of them the same on the screen.
  EXPECT_EQ(trimmed_row(*f, 10), " 1.677722E+07     SCRN:.     1.677722E+07     SCRN:.     1.677722E+07");
  EXPECT_EQ(trimmed_row(*f, 11), "    SCRN:.     1.677722E+07     BAD*.TXT");
}


// Keeps a copy of the model at every urgent present, as FrameRecorder does, but shows
// only pictures: the model keeps its entries until a picture or a read needs them.
class PictureRecorder final : public Display {
 public:
  void present(const TextScreen& screen, bool urgent) override {
    if (urgent && (frames.empty() || frames.back().generation() != screen.generation())) frames.push_back(screen);
  }
  bool shows_lines() const override { return false; }
  void bell() override {}
  void write_plain(std::string_view) override {}
  std::vector<TextScreen> frames;
};

// Every frame of a run whose entries the model keeps is the frame of the same run with
// each entry written as it is printed: through the scrolling, the end, and a failed
// entry, which is on the screen when the alarm shows.
TEST(SessionTest, EntriesKeptForPicturesGiveTheFramesOfEntriesWrittenAtOnce) {
  std::string many;
  for (int i = 1; i <= 300; ++i) many += dir_line("N" + std::to_string(i * 37), "X" + std::to_string(i % 10)) + crlf;
  const struct {
    const char* name;
    std::string listing;
    int status;
  } table[] = {
      {"scrolling to the end", many, 0},
      {"a failed entry", many.substr(0, many.size() / 2) + "BAD*     TXT\r\n" + many, 1},
  };
  for (const auto& row : table) {
    SessionHarness lines("list.lst");
    SessionHarness pictures("list.lst");
    PictureRecorder recorder;
    pictures.screen.attach(&recorder);
    for (SessionHarness* h : {&lines, &pictures}) {
      h->dir.write("LIST.LST", row.listing);
      EXPECT_EQ(h->run(), row.status) << row.name;
    }
    ASSERT_EQ(recorder.frames.size(), lines.display.frames.size()) << row.name;
    for (std::size_t i = 0; i < recorder.frames.size(); ++i) {
      const TextScreen& kept = recorder.frames[i];
      const TextScreen& each = lines.display.frames[i];
      EXPECT_EQ(kept.generation(), each.generation()) << row.name << " frame " << i;
      EXPECT_EQ(kept.cursor_row(), each.cursor_row()) << row.name << " frame " << i;
      EXPECT_EQ(kept.cursor_col(), each.cursor_col()) << row.name << " frame " << i;
      for (int r = 1; r <= 25; ++r) {
        for (int c = 1; c <= 80; ++c) {
          ASSERT_EQ(kept.cell(Row(r), Column(c)), each.cell(Row(r), Column(c)))
              << row.name << " frame " << i << " row " << r << " col " << c;
        }
      }
    }
    if (row.status != 0) {
      bool failed_entry_shown = false;
      for (const TextScreen& f : recorder.frames) {
        bool alarm = false;
        for (int r = 9; r <= 17; ++r) alarm |= f.row_text(Row(r)).find("RED ALERT!!!") != std::string::npos;
        for (int r = 9; alarm && r <= 17; ++r) failed_entry_shown |= f.row_text(Row(r)).find("BAD*.TXT") != std::string::npos;
      }
      EXPECT_TRUE(failed_entry_shown);
    }
  }
}

}  // namespace
}  // namespace zb::test
