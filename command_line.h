#pragma once
// The command line, read as GNU tools read theirs: options anywhere before "--",
// bundled short ones, the rest the listing's name.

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
  /// The listing's name as the user wrote it: the operands (every argument that is no
  /// option, and all after "--"), in their order, joined with single blanks ("" when
  /// none). "-" alone is standard input.
  std::string listing;
};

/// The command line of `argc` and `argv`; nullopt and a one-line message in `error` for
/// a word that begins with '-' and is no option, a --form that names no form, or for a
/// dry run without a listing (it has no prompt to ask at).
std::optional<CommandLine> read_command_line(int argc, const char* const* argv, std::string& error);

/// --help's text: the options, the settings and the exit statuses.
extern const char* const usage_text;
/// --version's text, as GNU tools give theirs: name and version, copyright, licence.
extern const char* const version_text;

}  // namespace zb
