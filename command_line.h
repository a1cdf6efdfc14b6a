#pragma once
// The command line: options first, then the listing's name; "--" ends the options.

#include <optional>
#include <string>

#include "session/listing_forms.h"

namespace zb {

struct CommandLine {
  bool help = false;
  bool version = false;
  /// Only looks: the plan of what the listing would do, on standard output.
  bool dry_run = false;
  /// --form: how the listing's lines are read.
  ListingForm form = ListingForm::edited;
  /// The listing's name as the user wrote it: the arguments after the options, joined
  /// with single blanks ("" when none).
  std::string listing;
};

/// The command line of `argc` and `argv`; nullopt and a one-line message in `error` for
/// an option it does not know, a --form that names no form, or for a dry run without a listing (it has no prompt to
/// ask at).
std::optional<CommandLine> read_command_line(int argc, const char* const* argv, std::string& error);

}  // namespace zb
