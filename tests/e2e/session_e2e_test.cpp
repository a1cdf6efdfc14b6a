// Whole runs of the real program in a pseudo-terminal: the endings a person sees, the
// exit statuses and the files left on disk.
#include <gtest/gtest.h>
#include <sys/stat.h>


#include "support/listings.h"
#include "support/pty_harness.h"
#include "support/temp_dir.h"

namespace zb::test {
namespace {

off_t file_size(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

TEST(SessionE2eTest, CompletedRunEndsOnAClearedScreenWithNoTextAndStatusZero) {
  TempDir dir;
  dir.write("LIST.LST", listing_line("ONE", "TXT") + listing_line("TWO", ""));
  PtyOptions o;
  o.cwd = dir.path();
  o.args = {"list.lst"};
  PtyProgram p(o);
  ASSERT_EQ(p.wait_exit(), 0) << p.dump();
  EXPECT_TRUE(p.blank()) << p.dump();
  EXPECT_EQ(p.cursor_row(), 1);
  EXPECT_EQ(p.cursor_col(), 1);
  EXPECT_TRUE(p.cursor_visible());
  EXPECT_EQ(file_size(dir.path() + "/ONE.TXT"), 0);
  EXPECT_EQ(file_size(dir.path() + "/TWO"), 0);
}

TEST(SessionE2eTest, MissingListingShowsTheAlarmThenTheExplanationWithItsCapitalName) {
  TempDir dir;
  PtyOptions o;
  o.cwd = dir.path();
  o.env["ZEROBYTE_TIME_SCALE"] = "1";
  PtyProgram p(o);
  ASSERT_TRUE(p.wait_for_text(13, "Example:")) << p.dump();
  p.send("nothere.lst\r");
  ASSERT_TRUE(p.wait_for_text("   RED ALERT!!!   RED ALERT!!!")) << p.dump();
  EXPECT_EQ(p.cell(1, 1).utf8(), "\u2588");  // the boxes stay
  p.send("\r");                              // the key the alarm asks for ends it at once
  ASSERT_TRUE(p.wait_for_text("The last line from the input file read 'NOTHERE.LST'")) << p.dump();
  ASSERT_TRUE(p.wait_for_text("Hit [Enter] to continue")) << p.dump();
  p.send("x");  // ends the bounded wait, which would take about 12 s
  EXPECT_EQ(p.wait_exit(std::chrono::seconds(8)), 1) << p.dump();
  // The cleared screen, and below its top the one line standard error has of it.
  EXPECT_EQ(p.row_text(1).substr(0, 42), "zerobyte: \"NOTHERE.LST\": File not found   ");
  for (int r = 2; r <= p.rows(); ++r) EXPECT_EQ(p.row_text(r).find_first_not_of(' '), std::string::npos) << r;
}

TEST(SessionE2eTest, EarlierEntriesStayWhenALaterOneFails) {
  TempDir dir;
  dir.write("LIST.LST", listing_line("KEEP1", "TXT") + listing_line("KEEP2", "TXT") + "KYBD:\r\n" +
                            listing_line("NEVER", "TXT"));
  PtyOptions o;
  o.cwd = dir.path();
  o.args = {"LIST.LST"};
  PtyProgram p(o);
  ASSERT_EQ(p.wait_exit(), 1) << p.dump();
  EXPECT_EQ(file_size(dir.path() + "/KEEP1.TXT"), 0);
  EXPECT_EQ(file_size(dir.path() + "/KEEP2.TXT"), 0);
  EXPECT_EQ(file_size(dir.path() + "/NEVER.TXT"), -1);
  EXPECT_GT(file_size(dir.path() + "/LIST.LST"), 0);
  EXPECT_EQ(p.output().find("Hit any key to return to system"), std::string::npos);
}

TEST(SessionE2eTest, CtrlCAtThePromptBreaksAfterTheTypedTextAndWaitsForOneKey) {
  TempDir dir;
  dir.write("LIST.LST", listing_line("NEVER", "TXT"));
  PtyOptions o;
  o.cwd = dir.path();
  PtyProgram p(o);
  ASSERT_TRUE(p.wait_for_text(13, "Example:")) << p.dump();
  p.send("list");
  ASSERT_TRUE(p.wait_for_text(14, "list")) << p.dump();
  p.send("\x03");
  ASSERT_TRUE(p.wait_for_text(14, "list*Break*")) << p.dump();
  ASSERT_TRUE(p.wait_for_text(15, "Hit any key to return to system")) << p.dump();
  // The end prompt drops keys typed before its wait: type only once it waits.
  ASSERT_TRUE(p.wait_until([&] { return p.waiting_in_poll(); })) << p.dump();
  EXPECT_FALSE(p.exited());
  p.send("k");
  EXPECT_EQ(p.wait_exit(), 3) << p.dump();
  EXPECT_EQ(file_size(dir.path() + "/NEVER.TXT"), -1);
  // The screen is left as it was: the break text stays, nothing is cleared.
  EXPECT_NE(p.row_text(14).find("list*Break*"), std::string::npos);
  EXPECT_TRUE(p.cursor_visible());
}

TEST(SessionE2eTest, BreakWithOutputRedirectedWritesBreakToTheFileWithoutEndPrompt) {
  TempDir dir;
  PtyOptions o;
  o.cwd = dir.path();
  o.program = "/bin/sh";
  o.args = {"-c", std::string("exec '") + program_path() + "' > out.txt"};
  PtyProgram p(o);
  ASSERT_TRUE(p.wait_for_text(13, "Example:")) << p.dump();
  p.send("abc\x03");
  EXPECT_EQ(p.wait_exit(), 3) << p.dump();
  EXPECT_EQ(dir.read("out.txt"), "*Break*");
  EXPECT_EQ(p.output().find("Hit any key"), std::string::npos);
}

// Broken off at the prompt: it looks complete to a caller and is not.
TEST(SessionE2eTest, EmptyAnswerAbortsWithStatusThreeAndALine) {
  TempDir dir;
  PtyOptions o;
  o.cwd = dir.path();
  PtyProgram p(o);
  ASSERT_TRUE(p.wait_for_text(13, "Example:")) << p.dump();
  p.send("\r");
  EXPECT_EQ(p.wait_exit(), 3) << p.dump();
  EXPECT_NE(p.output().find("You have aborted this session!"), std::string::npos);
  // The cleared screen, and at its top the line standard error has of it.
  EXPECT_EQ(p.row_text(1).substr(0, 57), "zerobyte: aborted at the prompt: nothing was read or made");
  EXPECT_TRUE(p.blank(2));
}

TEST(SessionE2eTest, HelpAndVersionPrintWithoutTouchingTheScreen) {
  for (std::string arg : {"--help", "--version"}) {
    PtyOptions o;
    o.args = {arg};
    PtyProgram p(o);
    ASSERT_EQ(p.wait_exit(), 0) << arg;
    EXPECT_EQ(p.output().find('\033'), std::string::npos) << arg;  // no escape sequence at all
    EXPECT_NE(p.output().find(arg == "--help" ? "ZEROBYTE_TIME_SCALE" : "zerobyte 4."),
              std::string::npos);
  }
}

}  // namespace
}  // namespace zb::test
