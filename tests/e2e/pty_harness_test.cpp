// The harness itself, on a shell script whose output is known.
#include "support/listings.h"
#include "support/pty_harness.h"
#include "support/temp_dir.h"

#include <unistd.h>

#include <gtest/gtest.h>

namespace zb::test {
namespace {

// Runs small programs whose output is known in a pseudo-terminal and checks what the harness
// reports of them. Most tests pass a script through `/bin/sh -c`, wait for its text or its exit,
// then compare cells, cursor, modes or status. Waiting comes first because the program runs in a
// process of its own. The last test leaves the program unset and so runs the default one.
PtyOptions shell(const std::string& script) {
  PtyOptions o;
  o.program = "/bin/sh";
  o.args = {"-c", script};
  return o;
}

TEST(PtyHarnessTest, ReadsGlyphsColoursBlinkAndCursor) {
  // Bright cyan on blue, blinking, at row 3 column 5; then the cursor hidden at 10,20.
  PtyProgram p(shell(
      R"(printf '\033[3;5H\033[0;96;44;5mA\342\226\210\033[0m\033[10;20H\033[?25l'; exit 3)"));
  ASSERT_EQ(p.wait_exit(), 3);
  EXPECT_EQ(p.cell(3, 5).utf8(), "A");
  EXPECT_EQ(p.cell(3, 6).ch, U'\u2588');
  EXPECT_EQ(p.cell(3, 5).fg, 14);
  // SGR 96 is 8 + 6 = 14; PC colours swap the red and blue bits, so cyan 6 becomes 3 and the
  // bright one 8 + 3 = 11.
  EXPECT_EQ(p.cell(3, 5).pc_fg(), 11);
  EXPECT_EQ(p.cell(3, 5).bg, 4);
  EXPECT_EQ(p.cell(3, 5).pc_bg(), 1);
  EXPECT_TRUE(p.cell(3, 5).blink);
  // Nothing was written here after the reset, so the cell has the default colour, reported as -1
  // and not as a palette number.
  EXPECT_EQ(p.cell(3, 7).fg, -1);
  EXPECT_FALSE(p.cell(3, 7).blink);
  EXPECT_EQ(p.row_text(3).substr(0, 4), "    ");
  EXPECT_EQ(p.cursor_row(), 10);
  EXPECT_EQ(p.cursor_col(), 20);
  EXPECT_FALSE(p.cursor_visible());
  EXPECT_EQ(p.bytes_received(), p.output().size());
}

TEST(PtyHarnessTest, TypedBytesReachTheProgramAndItsSizeIs80x25) {
  PtyProgram p(shell("stty size; read line; echo \"got $line\"; exit 0"));
  ASSERT_TRUE(p.wait_for_text(1, "25 80")) << p.dump();
  p.send("hello\r");
  ASSERT_TRUE(p.wait_for_text("got hello")) << p.dump();
  EXPECT_EQ(p.wait_exit(), 0);
}

TEST(PtyHarnessTest, TellsWaitingForInputAndStoppedApart) {
  PtyProgram p(shell("echo ready; read line; echo \"got $line\""));
  ASSERT_TRUE(p.wait_for_text("ready"));
  // A shell's read waits in read(), not poll(): only stopped() applies to it.
  p.signal(SIGSTOP);
  ASSERT_TRUE(p.wait_until([&] { return p.stopped(); }));
  p.signal(SIGCONT);
  ASSERT_TRUE(p.wait_until([&] { return !p.stopped(); }));
  p.send("x\r");
  ASSERT_TRUE(p.wait_for_text("got x"));
  EXPECT_EQ(p.wait_exit(), 0);

  // Skipping returns from the test, so the shell half above has already been checked by then.
  if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "no python3 to wait in poll()";
  PtyOptions o;
  o.program = "/usr/bin/python3";
  o.args = {"-c", "import select; print('ready', flush=True); select.poll().poll(30000)"};
  PtyProgram q(o);
  ASSERT_TRUE(q.wait_for_text("ready"));
  EXPECT_TRUE(q.wait_until([&] { return q.waiting_in_poll(); }));
}

TEST(PtyHarnessTest, ReportsTheSignalThatEndedTheProgram) {
  PtyProgram p(shell("echo ready; sleep 30"));
  ASSERT_TRUE(p.wait_for_text("ready"));
  p.signal(SIGTERM);
  // With SIGTERM as 15 this is 143, the form a shell uses for a death by signal.
  EXPECT_EQ(p.wait_exit(), 128 + SIGTERM);
}

TEST(PtyHarnessTest, SeesTheProgramsModeChanges) {
  PtyProgram p(shell("stty -echo -icanon; echo done"));
  ASSERT_EQ(p.wait_exit(), 0);
  // The modes from before the script ran are the baseline: without ECHO set there, finding it
  // cleared afterwards would prove nothing.
  EXPECT_TRUE(p.initial_modes().c_lflag & ECHO);
  EXPECT_FALSE(p.terminal_modes().c_lflag & ECHO);
  EXPECT_FALSE(p.terminal_modes().c_lflag & ICANON);
}

}  // namespace
}  // namespace zb::test

namespace zb::test {
namespace {

TEST(PtyHarnessTest, RunsTheProgramBuiltWithTheTests) {
  PtyOptions o;
  o.env["ZEROBYTE_PHONE"] = "5551234";
  PtyProgram p(o);
  ASSERT_TRUE(p.wait_for_text("ZEROBYTE_PHONE must look like (123)456-7890, not \"5551234\""))
      << p.dump();
  EXPECT_EQ(p.wait_exit(), 2);
}

}  // namespace
}  // namespace zb::test
