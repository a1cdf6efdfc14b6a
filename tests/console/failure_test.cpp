/*
 * Checks failures by number and fixed message, the text reported for an untrapped one, and how
 * ErrorTrap routes what is raised. Inside run(), a failure goes to the target set by arm(); with
 * no target set, or when the target itself fails, it goes to the second callback of run().
 */
#include "console/failure.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/printers.h"

namespace zb {
namespace {

TEST(FailureTest, NumbersAndTheirFixedMessages) {
  const std::pair<int, const char*> table[] = {
      {5, "Illegal function call"}, {6, "Overflow"}, {7, "Out of memory"},
      {14, "Out of string space"}, {24, "Device timeout"}, {25, "Device fault"},
      {27, "Out of paper"}, {52, "Bad file name or number"}, {53, "File not found"},
      {54, "Bad file mode"}, {55, "File already open"}, {57, "Device I/O error"},
      {62, "Input past end of file"}, {64, "Bad file name"}, {67, "Too many files"},
      {68, "Device unavailable"}, {70, "Permission denied"}, {71, "Disk not ready"},
      {72, "Disk-media error"}, {75, "Path/File access error"}, {76, "Path not found"},
      {1, "Unprintable error"}, {255, "Unprintable error"}};
  // 1 and 255 have no text of their own and share one, but keep their numbers.
  for (auto [n, text] : table) {
    EXPECT_EQ(failure_numbered(n).number, n);
    EXPECT_EQ(failure_numbered(n).message, text) << n;
  }
  EXPECT_EQ(failure_numbered(64), failure::bad_file_name);
}

TEST(FailureTest, UntrappedReportNamesModuleAndSite) {
  // Both halves are padded to four hexadecimal digits, 00C3 and not C3, which with the colon gives
  // the 9 characters tested below.
  const RaisedFailure raised{failure::file_not_found, CodeSite{0x1A2B, 0x00C3}};
  EXPECT_EQ(untrapped_failure_text(raised),
            "File not found in line 0 of module ZEROBYTE at address 1A2B:00C3");
}

TEST(FailureTest, DistinctSitesGetDistinctAddresses) {
  RaisedFailure a{}, b{};
  try { raise_failure(failure::illegal_function_call); } catch (const RaisedFailure& f) { a = f; }
  try { raise_failure(failure::illegal_function_call); } catch (const RaisedFailure& f) { b = f; }
  EXPECT_NE(a.site.text(), b.site.text());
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
          raise_failure(failure::device_io_error);  // a failure inside the failure sequence
        });
        // The armed target takes this failure; the one it raises does not run it again but goes to
        // the second callback and becomes the last failure.
        raise_failure(failure::file_not_found);
      },
      [&](const RaisedFailure& f) { untrapped.push_back(f.failure); });
  EXPECT_EQ(target_runs, 1);
  EXPECT_EQ(untrapped, std::vector<Failure>{failure::device_io_error});
  EXPECT_TRUE(trap.handling_failure());
  EXPECT_EQ(trap.last_failure(), failure::device_io_error);
}

TEST(ErrorTrapTest, FailureBeforeArmingIsUntrapped) {
  ErrorTrap trap;
  std::vector<Failure> untrapped;
  trap.run([] { raise_failure(failure::out_of_memory); },
           [&](const RaisedFailure& f) { untrapped.push_back(f.failure); });
  EXPECT_EQ(untrapped, std::vector<Failure>{failure::out_of_memory});
  // With nothing armed no target ran, so the trap never entered the handling state.
  EXPECT_FALSE(trap.handling_failure());
}

}  // namespace
}  // namespace zb
