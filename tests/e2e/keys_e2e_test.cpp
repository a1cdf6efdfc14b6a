// The keyboard of the real program: the bytes a terminal sends, typed in a
// pseudo-terminal, and a standard input that is not the terminal.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "support/listings.h"
#include "support/pty_harness.h"
#include "support/temp_dir.h"

namespace zb::test {
namespace {

const char* const prompt = "What is the full DRIVE, PATH, and FILENAME";

bool exists(const TempDir& dir, const std::string& name) {
  struct stat st {};
  return ::stat((dir.path() + "/" + name).c_str(), &st) == 0;
}

std::size_t files_in(const TempDir& dir) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++n;
  return n;
}

PtyOptions in(const TempDir& dir, std::vector<std::string> args = {}) {
  PtyOptions o;
  o.cwd = dir.path();
  o.args = std::move(args);
  return o;
}

// The row that shows `text`, or 0.
int row_with(const PtyProgram& p, std::string_view text) {
  for (int r = 1; r <= p.rows(); ++r) {
    if (p.row_text(r).find(text) != std::string::npos) return r;
  }
  return 0;
}

// The end prompt drops keys typed before its wait begins, so a key is typed until the
// program has ended.
std::optional<int> end_with_a_key(PtyProgram& p) {
  for (int i = 0; i < 100; ++i) {
    p.send("k");
    if (auto status = p.wait_exit(100ms)) return status;
  }
  return std::nullopt;
}

TEST(KeysEndToEndTest, ALowercaseNameTypedAtThePromptOpensTheListingUnderItsCapitalName) {
  TempDir dir;
  dir.write("LIST.LST", listing_line("FOO", "TXT"));
  PtyProgram p(in(dir));
  ASSERT_TRUE(p.wait_for_text(prompt)) << p.dump();
  p.send("list.lst");
  ASSERT_TRUE(p.wait_for_text("list.lst")) << p.dump();
  p.send("\r");
  EXPECT_EQ(p.wait_exit(), 0) << p.dump();
  // Without pauses the screen that shows it may go by between two looks: it is in the
  // output all the same.
  EXPECT_NE(p.output().find("Proccessing LIST.LST"), std::string::npos);
  EXPECT_TRUE(exists(dir, "FOO.TXT"));
}

TEST(KeysEndToEndTest, EditingKeysAsTheTerminalSendsThem) {
  TempDir dir;
  dir.write("LIST.LST", listing_line("BAR", "TXT"));
  PtyProgram p(in(dir));
  ASSERT_TRUE(p.wait_for_text(prompt)) << p.dump();
  p.send("wrong");
  ASSERT_TRUE(p.wait_for_text("wrong")) << p.dump();
  // Esc alone: the reader settles it as the Esc key after its short wait.
  p.send("\x1b");
  ASSERT_TRUE(p.wait_until([&] { return row_with(p, "wrong") == 0; })) << p.dump();
  // ist.lsx, Home, Ins, l: list.lsx; End, Ctrl-Left: on the l of lsx; Ctrl-End: list.;
  // lst, q, Backspace: list.lst.
  p.send("ist.lsx\x1b[H\x1b[2~l\x1b[F\x1b[1;5D\x1b[1;5Flstq\x7f");
  ASSERT_TRUE(p.wait_until([&] {
    const int r = row_with(p, "list.lst");
    return r != 0 && row_with(p, "list.lstq") == 0;
  })) << p.dump();
  p.send("\r");
  EXPECT_EQ(p.wait_exit(), 0) << p.dump();
  // Without pauses the screen that shows it may go by between two looks: it is in the
  // output all the same.
  EXPECT_NE(p.output().find("Proccessing LIST.LST"), std::string::npos);
  EXPECT_TRUE(exists(dir, "BAR.TXT"));
}

TEST(KeysEndToEndTest, CtrlCAtThePromptPrintsBreakAfterTheTypedText) {
  TempDir dir;
  PtyProgram p(in(dir));
  ASSERT_TRUE(p.wait_for_text(prompt)) << p.dump();
  p.send("abc");
  ASSERT_TRUE(p.wait_for_text("abc")) << p.dump();
  p.send("\x03");
  ASSERT_TRUE(p.wait_for_text("abc*Break*")) << p.dump();
  ASSERT_TRUE(p.wait_for_text("Hit any key to return to system")) << p.dump();
  EXPECT_EQ(row_with(p, "Hit any key"), row_with(p, "abc*Break*") + 1) << p.dump();
  EXPECT_EQ(end_with_a_key(p), 3) << p.dump();
  EXPECT_EQ(files_in(dir), 0u);
}

TEST(KeysEndToEndTest, AKeyDuringALongListingAbortsIt) {
  TempDir dir;
  constexpr int entries = 20000;
  std::string listing;
  for (int i = 0; i < entries; ++i) listing += listing_line("F" + std::to_string(i), "TXT");
  dir.write("LONG.LST", listing);
  PtyProgram p(in(dir, {"long.lst"}));
  p.send("x");  // typed at once: it waits for the first key poll of the processing
  EXPECT_EQ(p.wait_exit(), 3) << p.dump();
  // The abort's texts go by without a pause here; what shows the abort is what is left
  // undone: the key was taken before the first entry.
  EXPECT_EQ(files_in(dir), 1u);
  EXPECT_NE(p.output().find("You have aborted this session!"), std::string::npos);
}

TEST(KeysEndToEndTest, StandardInputFromDevNullCompletesTheRun) {
  TempDir dir;
  dir.write("LIST.LST", listing_line("ONE", "TXT") + listing_line("TWO", ""));
  PtyOptions o = in(dir);
  o.program = "/bin/sh";
  o.args = {"-c", std::string("exec '") + program_path() + "' list.lst </dev/null"};
  PtyProgram p(o);
  EXPECT_EQ(p.wait_exit(), 0) << p.dump();
  EXPECT_TRUE(exists(dir, "ONE.TXT"));
  EXPECT_TRUE(exists(dir, "TWO"));
}

TEST(KeysEndToEndTest, TheTerminalsModesComeBackAfterABreak) {
  TempDir dir;
  PtyProgram p(in(dir));
  ASSERT_TRUE(p.wait_for_text(prompt)) << p.dump();
  p.send("\x03");
  ASSERT_TRUE(p.wait_for_text("Hit any key to return to system")) << p.dump();
  EXPECT_EQ(end_with_a_key(p), 3) << p.dump();
  const termios now = p.terminal_modes();
  const termios& before = p.initial_modes();
  EXPECT_EQ(now.c_lflag & (ECHO | ICANON | ISIG), before.c_lflag & (ECHO | ICANON | ISIG));
  EXPECT_EQ(now.c_iflag & (IXON | ICRNL), before.c_iflag & (IXON | ICRNL));
  // The key modes were set at the start and undone at the end.
  const std::string& out = p.output();
  EXPECT_NE(out.find("\x1b[?2004h"), std::string::npos);
  EXPECT_NE(out.find("\x1b[?1036h"), std::string::npos);
  EXPECT_GT(out.rfind("\x1b[?2004l"), out.rfind("\x1b[?2004h"));
  EXPECT_GT(out.rfind("\x1b[?1036l"), out.rfind("\x1b[?1036h"));
}

}  // namespace
}  // namespace zb::test
