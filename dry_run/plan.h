#pragma once
// The plan of a run that only looks: what each entry of the listing would do, one line
// each in the listing's order, then the totals.

#include <cstdint>
#include <string>
#include <string_view>

#include "console/host_files.h"
#include "console/program.h"
#include "host/common/messages.h"

namespace zb {

/// What an entry would do to the file it names.
enum class PlannedStep {
  make,    // a new file of length zero
  cut,     // an existing file cut to length zero
  empty,   // an existing file already empty: only opened and closed
  device,  // a device of the channels' own, opened and closed
};

class Plan {
 public:
  /// Lines go to `out`, names escaped for `form`; `dates`: each file's line says the
  /// time it would get.
  Plan(PlainOutput& out, MessageText form, bool dates) : out_(out), form_(form), dates_(dates) {}
  ~Plan() { flush(); }
  Plan(const Plan&) = delete;
  Plan& operator=(const Plan&) = delete;

  /// One entry: `name` as the session works on it (code page 437), `bytes` a cut
  /// frees, `stamp` the time the file would get (null: the moment it is worked on),
  /// `found` the file's own name on the host when it is not spelt as the entry is
  /// (UTF-8; "" when it is).
  void entry(PlannedStep step, std::string_view name, std::uint64_t bytes = 0, const LocalTime* stamp = nullptr,
             std::string_view found = {});
  /// A line of the listing that names no file, passed over: its number and its kind.
  void skip(std::uint64_t line, std::string_view kind);
  /// The totals line, after the last entry.
  void finish();
  /// Writes out the lines gathered so far: before a wait, so that what is planned shows.
  void flush();

 private:
  PlainOutput& out_;
  MessageText form_;
  bool dates_;
  std::string pending_;
  long made_ = 0;
  long cut_ = 0;
  std::uint64_t freed_ = 0;
};

}  // namespace zb
