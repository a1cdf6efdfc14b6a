/*
 * Splits the arguments into options and a listing name in two passes over one index: the first
 * loop stops at the first non-option, and the second joins everything from there on, even words
 * that begin with a dash.
 */
#include "command_line.h"

#include <string_view>

namespace zb {

std::optional<CommandLine> read_command_line(int argc, const char* const* argv, std::string& error) {
  CommandLine line;
  int i = 1;
  for (; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // "-" alone is a name, as it is to other programs.
    if (arg.size() < 2 || arg[0] != '-') break;
    if (arg == "--") {
      ++i;
      break;
    }
    if (arg == "--help") {
      line.help = true;
    } else if (arg == "--version") {
      line.version = true;
    } else if (arg == "--dry-run" || arg == "-n") {
      line.dry_run = true;
    } else {
      error = "unknown option " + std::string(arg) + " (--help lists them; -- before a listing named with a -)";
      return std::nullopt;
    }
  }
  for (int first = i; i < argc; ++i) {
    // The arguments MY and LIST.TXT give "MY LIST.TXT", with no blank in front of the first.
    if (i > first) line.listing += ' ';
    line.listing += argv[i];
  }
  if (line.dry_run && line.listing.empty() && !line.help && !line.version) {
    error = "a dry run needs the listing's name: it asks for nothing";
    return std::nullopt;
  }
  return line;
}

}  // namespace zb
