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
    } else if (arg == "--form" || arg.starts_with("--form=") || arg.starts_with("-f")) {
      // The form's word: after "=", straight after -f, or the next argument.
      std::string_view word;
      if (arg.starts_with("--form=")) {
        word = arg.substr(7);
      } else if (arg.starts_with("-f") && arg.size() > 2) {
        word = arg.substr(2);
      } else if (i + 1 < argc) {
        word = argv[++i];
      } else {
        error = "option " + std::string(arg) + " needs a form: " + std::string(form_words());
        return std::nullopt;
      }
      const auto form = listing_form_named(word);
      if (!form) {
        error = "--form takes " + std::string(form_words()) + ", not " + std::string(word);
        return std::nullopt;
      }
      line.form = *form;
    } else {
      error = "unknown option " + std::string(arg) + " (--help lists them; -- before a listing named with a -)";
      return std::nullopt;
    }
  }
  for (int first = i; i < argc; ++i) {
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
