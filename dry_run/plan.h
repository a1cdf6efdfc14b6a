#pragma once
// The plan of a run that only looks: what each entry of the listing would do, one line
// each in the listing's order, then the totals. The channels tell it what reaches no
// host (the names of the write channels, their devices, the lines passed over); the host
// that only looks, what the close of each file would do.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "console/files.h"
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

class Plan final : public ChannelWitness {
 public:
  /// Lines go to `out`, names escaped for `form`; `dates`: each file's line says the
  /// time it would get.
  Plan(PlainOutput& out, MessageText form, bool dates) : out_(out), form_(form), dates_(dates) {}
  ~Plan() override { flush(); }
  Plan(const Plan&) = delete;
  Plan& operator=(const Plan&) = delete;

  /// A device's line; for a file, the name its line is to have when it is closed.
  void writing(std::string_view name, const HostFile* file) override;
  /// A skip line: the number of the line passed over and its kind.
  void passed_over(std::uint64_t line, std::string_view kind) override;
  /// The line of the file `file` that a write channel took, as its close would leave
  /// it: `bytes` a cut frees, `stamp` the time it would get (null: the moment it is
  /// worked on), `found` its own name on the host when it is not spelt as the entry is
  /// (UTF-8; "" when it is). No line for a file that no channel took: one refused once
  /// it was reached (the listing itself, a read-only file) was left as it was.
  void closed(const HostFile& file, PlannedStep step, std::uint64_t bytes, const LocalTime* stamp,
              std::string_view found);
  /// The totals line, after the last entry.
  void finish();
  /// Writes out the lines gathered so far: before a wait, so that what is planned shows.
  void flush();

 private:
  // One entry: `name` as the session works on it (code page 437), the rest as closed's.
  void entry(PlannedStep step, std::string_view name, std::uint64_t bytes = 0, const LocalTime* stamp = nullptr,
             std::string_view found = {});

  PlainOutput& out_;
  MessageText form_;
  bool dates_;
  std::string pending_;
  std::unordered_map<int, std::string> names_;  // of the files open on write channels, by handle
  long made_ = 0;
  long cut_ = 0;
  std::uint64_t freed_ = 0;
};

}  // namespace zb
