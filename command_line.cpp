#include "command_line.h"

#include <getopt.h>

#include <iterator>
#include <string_view>
#include <vector>

namespace zb {

namespace {

// One option: its long name, its short letter (0 for none), whether it takes a value,
// and what it sets: false, with a one-line message, for a value it refuses. --help lists
// them (start_program.cpp's usage).
struct OptionRow {
  const char* long_name;
  char short_name;
  int argument;  // no_argument or required_argument
  bool (*take)(CommandLine& line, const char* value, std::string& error);
};

constexpr OptionRow options[] = {
    {"dry-run", 'n', no_argument, [](CommandLine& l, const char*, std::string&) { return l.dry_run = true; }},
    {"form", 'f', required_argument,
     [](CommandLine& l, const char* value, std::string& error) {
       const auto form = listing_form_named(value);
       if (!form) {
         error = "--form takes " + std::string(form_words()) + ", not " + value;
         return false;
       }
       l.form = *form;
       return true;
     }},
    {"help", 'h', no_argument, [](CommandLine& l, const char*, std::string&) { return l.help = true; }},
    {"version", 0, no_argument, [](CommandLine& l, const char*, std::string&) { return l.version = true; }},
};

// getopt_long's code for an operand when the short options begin with '-': the operands
// come in their order among the options, whatever POSIXLY_CORRECT says, so that no
// option after the listing's name is ever taken as part of that name.
constexpr int operand_code = 1;
// The codes of options without a short letter, past every byte.
constexpr int long_only_code = 256;

}  // namespace

std::optional<CommandLine> read_command_line(int argc, const char* const* argv, std::string& error) {
  // '-': operands come as operand_code; ':': a missing value is told apart.
  std::string shorts = "-:";
  std::vector<option> longs;
  for (std::size_t i = 0; i < std::size(options); ++i) {
    const OptionRow& row = options[i];
    const int code = row.short_name ? row.short_name : long_only_code + static_cast<int>(i);
    if (row.short_name) {
      shorts += row.short_name;
      if (row.argument == required_argument) shorts += ':';
    }
    longs.push_back(option{row.long_name, row.argument, nullptr, code});
  }
  longs.push_back(option{nullptr, 0, nullptr, 0});

  CommandLine line;
  std::vector<std::string_view> operands;
  // getopt_long keeps its place in globals: a fresh scan from the first argument, with
  // its own messages off (every line on standard error is the program's own form).
  optind = 0;
  opterr = 0;
  // getopt_long's array is not const; returning the operands in order, it moves none.
  char* const* args = const_cast<char* const*>(argv);
  for (;;) {
    const int code = getopt_long(argc, args, shorts.c_str(), longs.data(), nullptr);
    if (code == -1) break;
    if (code == operand_code) {
      operands.emplace_back(optarg);
      continue;
    }
    if (code == '?' || code == ':') {
      // A long option is named by its word, a short one by its letter (it may stand
      // inside a bundle, whose word is not always the one before optind).
      const std::string_view word = argv[optind - 1];
      const bool long_word = word.starts_with("--");
      const bool valued = long_word && word.find('=') != std::string_view::npos;
      const bool by_word = optopt == 0 || optopt >= long_only_code || valued || (code == ':' && long_word);
      const std::string which =
          by_word ? std::string(word.substr(0, word.find('='))) : std::string("-") + static_cast<char>(optopt);
      if (code == ':') {
        error = "option " + which + " needs a value";
      } else if (optopt != 0 && valued) {
        error = "option " + which + " takes no value";
      } else {
        error = "unknown option " + which + " (--help lists them; -- before a listing named with a -)";
      }
      return std::nullopt;
    }
    for (std::size_t i = 0; i < std::size(options); ++i) {
      const OptionRow& row = options[i];
      if (code == (row.short_name ? row.short_name : long_only_code + static_cast<int>(i)) &&
          !row.take(line, optarg, error)) {
        return std::nullopt;
      }
    }
  }
  // After "--", the rest are operands, whatever they look like.
  for (int i = optind; i < argc; ++i) operands.emplace_back(argv[i]);
  for (std::size_t i = 0; i < operands.size(); ++i) {
    if (i > 0) line.listing += ' ';
    line.listing += operands[i];
  }
  if (line.dry_run && line.listing.empty() && !line.help && !line.version) {
    error = "a dry run needs the listing's name: it asks for nothing";
    return std::nullopt;
  }
  return line;
}

}  // namespace zb
