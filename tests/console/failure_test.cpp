/*
 * Checks the numbered failures, the report of one that nothing traps, and the ErrorTrap that
 * passes a failure to its armed target or to a handler for untrapped ones. raise_failure throws a
 * RaisedFailure that carries the failure and the site it came from, and untrapped_failure_text
 * makes the report out of both. The trap tests record what reaches the target and the handler,
 * then ask the trap what it remembers after the run.
 */
#include "console/failure.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/printers.h"

namespace zb {
namespace {

// Each failure's number and the message its report shows, exactly.
TEST(FailureTest, NumbersAndTheirFixedMessages) {
  const struct {
    Failure failure;
    int number;
    const char* message;
  } table[] = {
      {failure::illegal_function_call, 5, "Illegal function call"},
      {failure::overflow, 6, "Overflow"},
      {failure::out_of_memory, 7, "Out of memory"},
      {failure::out_of_string_space, 14, "Out of string space"},
      {failure::device_timeout, 24, "Device timeout"},
      {failure::device_fault, 25, "Device fault"},
      {failure::out_of_paper, 27, "Out of paper"},
      {failure::bad_file_name_or_number, 52, "Bad file name or number"},
      {failure::file_not_found, 53, "File not found"},
      {failure::bad_file_mode, 54, "Bad file mode"},
      {failure::file_already_open, 55, "File already open"},
      {failure::device_io_error, 57, "Device I/O error"},
      {failure::input_past_end, 62, "Input past end of file"},
      {failure::bad_file_name, 64, "Bad file name"},
      {failure::too_many_files, 67, "Too many files"},
      {failure::device_unavailable, 68, "Device unavailable"},
      {failure::permission_denied, 70, "Permission denied"},
      {failure::disk_not_ready, 71, "Disk not ready"},
      {failure::disk_media_error, 72, "Disk-media error"},
      {failure::path_file_access_error, 75, "Path/File access error"},
      {failure::path_not_found, 76, "Path not found"},
  };
  for (const auto& c : table) {
    EXPECT_EQ(c.failure.number, c.number) << c.message;
    // Both halves of the site are printed as four upper-case hex digits with leading zeros kept:
    // 0x00C3 gives "00C3".
    EXPECT_EQ(untrapped_failure_text(RaisedFailure{c.failure, CodeSite{0x1A2B, 0x00C3}}),
              std::string(c.message) + " in line 0 of module ZEROBYTE at address 1A2B:00C3")
        << c.number;
  }
}

TEST(FailureTest, UntrappedReportNamesModuleAndSite) {
  const RaisedFailure raised{failure::file_not_found, CodeSite{0x1A2B, 0x00C3}};
  EXPECT_EQ(untrapped_failure_text(raised),
            "File not found in line 0 of module ZEROBYTE at address 1A2B:00C3");
}

TEST(FailureTest, DistinctSitesGetDistinctAddresses) {
  // Both begin with the same empty site, so the test fails if neither raise throws.
  RaisedFailure a{}, b{};
  try { raise_failure(failure::illegal_function_call); } catch (const RaisedFailure& f) { a = f; }
  try { raise_failure(failure::illegal_function_call); } catch (const RaisedFailure& f) { b = f; }
  EXPECT_NE(a.site.text(), b.site.text());
  // Four digits, a colon and four digits.
  EXPECT_EQ(a.site.text().size(), 9u);
}

TEST(ErrorTrapTest, FirstFailureGoesToTargetLaterOnesAreUntrapped) {
  ErrorTrap trap;
  int target_runs = 0;
  std::vector<Failure> untrapped;
  trap.run(
      [&] {
        trap.arm([&] {
          ++target_runs;
          // This one must go to the untrapped handler: sent to the target again, it would raise
          // itself without end.
          raise_failure(failure::device_io_error);  // a failure inside the failure sequence
        });
        raise_failure(failure::file_not_found);
      },
      [&](const RaisedFailure& f) { untrapped.push_back(f.failure); });
  EXPECT_EQ(target_runs, 1);
  EXPECT_EQ(untrapped, std::vector<Failure>{failure::device_io_error});
  // The state outlasts run(): the trap still counts as handling the first failure after the second
  // was reported.
  EXPECT_TRUE(trap.handling_failure());
  EXPECT_EQ(trap.trapped_failure(), failure::file_not_found);  // the later one leaves it
}

TEST(ErrorTrapTest, FailureBeforeArmingIsUntrapped) {
  ErrorTrap trap;
  std::vector<Failure> untrapped;
  // Nothing is armed, so the failure goes straight to the handler, and run() returns normally
  // instead of letting the exception out.
  trap.run([] { raise_failure(failure::out_of_memory); },
           [&](const RaisedFailure& f) { untrapped.push_back(f.failure); });
  EXPECT_EQ(untrapped, std::vector<Failure>{failure::out_of_memory});
  // Reporting an untrapped failure does not count as handling it; the flag is for one that went to
  // a target.
  EXPECT_FALSE(trap.handling_failure());
}

}  // namespace
}  // namespace zb
