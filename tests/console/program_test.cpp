// The end of the program: exit statuses, the untrapped report and the end prompt.
#include "console/program.h"

#include <gtest/gtest.h>

#include <regex>

#include "support/printers.h"
#include "support/session_harness.h"

namespace zb::test {
namespace {

// The armed handler raises a second failure while the first is being handled. The report names
// that second one, Device I/O error, and the file_not_found that started the sequence does not
// appear.
TEST(ProgramTest, FailureInsideTheFailureSequenceIsReportedWithItsSiteAndEndsWithStatusOne) {
  SessionHarness h("");
  const int status = h.program->run([&] {
    h.trap.arm([] { raise_failure(failure::device_io_error); });
    raise_failure(failure::file_not_found);
  });
  EXPECT_EQ(status, 1);
  EXPECT_TRUE(std::regex_match(
      h.out.text(),
      std::regex("\r\nDevice I/O error in line 0 of module ZEROBYTE at address [0-9A-F]{4}:[0-9A-F]{4}\r\n")))
      << h.out.text();
}

TEST(ProgramTest, UntrappedFailureOnTheConsoleShowsTheEndPromptAfterTheReport) {
  SessionHarness h("", Program::Streams{true, true});
  // The key is scripted five seconds ahead, so the end prompt has to wait for it before run can
  // return.
  h.keys.key(KeyEvent::character(3), std::chrono::seconds(5));  // Ctrl-C ends the wait too
  const int status = h.program->run([] { raise_failure(failure::out_of_memory); });
  EXPECT_EQ(status, 1);
  // With these streams the report is looked for in the display's plain text, not in h.out. The
  // nine address characters are four digits, a colon and four digits.
  EXPECT_TRUE(std::regex_match(h.display.plain,
                               std::regex("\r\nOut of memory in line 0 of module ZEROBYTE at address "
                                          "[0-9A-F:]{9}\r\n\r\nHit any key to return to system\r\n")))
      << h.display.plain;
}

TEST(ProgramTest, ExitStatusFollowsHowTheRunEnded) {
  struct Case {
    const char* name;
    std::function<void(Program&, ErrorTrap&)> body;
    int status;
  } cases[] = {
      {"normal end", [](Program& p, ErrorTrap&) { p.end_program(EndKind::normal); }, 0},
      // Broken off by the operator: it looks complete to a caller and is not.
      {"break", [](Program& p, ErrorTrap&) { p.end_program(EndKind::on_break); }, 3},
      {"abort", [](Program& p, ErrorTrap&) { p.end_program(EndKind::aborted); }, 3},
      {"session returns", [](Program&, ErrorTrap&) {}, 0},
      {"normal end after the trap took a failure",
       [](Program& p, ErrorTrap& t) {
         t.arm([&p] { p.end_program(EndKind::normal); });
         raise_failure(failure::file_not_found);
       },
       1},
  };
  for (const Case& c : cases) {
    SessionHarness h("");
    EXPECT_EQ(h.program->run([&] { c.body(*h.program, h.trap); }), c.status) << c.name;
    EXPECT_EQ(h.out.text(), "") << c.name;
  }
}

// A normal end after a failure that the trap took is like any normal end: even with
// the console on both sides it shows no end prompt and waits for no key.
TEST(ProgramTest, NormalEndAfterATrappedFailureShowsNoEndPrompt) {
  SessionHarness h("", Program::Streams{true, true});
  h.program->run([&] {
    h.trap.arm([&] { h.program->end_program(EndKind::normal); });
    raise_failure(failure::path_not_found);
  });
  EXPECT_EQ(h.display.plain, "");
  EXPECT_EQ(h.out.text(), "");
  EXPECT_EQ(h.clock.now(), Clock::duration(0));  // no busy delay, no wait
  EXPECT_TRUE(h.trap.handling_failure());
}

}  // namespace
}  // namespace zb::test
