#include "command_line.h"

#include <getopt.h>

#include <iterator>
#include <string_view>
#include <vector>

namespace zb {

namespace {

// One option: its long name, its short letter (0 for none), whether it takes a value,
// and what it sets: false, with a one-line message, for a value it refuses. --help lists
// them (usage_text, below).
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

const char* const usage_text =
    "Usage: zerobyte [OPTION]... [--] [LISTING]\n"
    "Creates a file of length zero in the current directory for every line of LISTING,\n"
    "an edited DIR listing (columns 1-8 the name, 10-12 the extension), showing each\n"
    "name on an 80x25 colour screen. Without LISTING it asks for the listing's name.\n"
    "The words of LISTING are joined with single blanks. With LISTING -, the listing\n"
    "is read from standard input, and the keys from the terminal, if any (./- names a\n"
    "file called -).\n"
    "\n"
    "Options (anywhere before --, which ends them):\n"
    "  -f, --form=FORM  how LISTING's lines are read: edited (the default: every\n"
    "                   line an entry by DIR's columns), or as a program printed\n"
    "                   it, the lines that name no file passed over: dir (DIR,\n"
    "                   mdir), bare (dir /b, ls -1), windows (the Windows prompt's\n"
    "                   dir and dir /x), bbs (FILES.BBS), auto (decided from its\n"
    "                   lines): dir > list.txt in DOS, then\n"
    "                   zerobyte --form dir list.txt\n"
    "  -n, --dry-run    change nothing: print on standard output what each line of\n"
    "                   LISTING would do (make, cut, empty, device, skip) and the\n"
    "                   totals\n"
    "  -h, --help       this text\n"
    "      --version    the version and the licence\n"
    "\n"
    "Settings (environment variables):\n"
    "  ZEROBYTE_DRIVES      more DOS drives, or C: moved: D=/srv/cdrom,A=/mnt/floppy\n"
    "                       (default: C: is /)\n"
    "  ZEROBYTE_PHONE       the footer's telephone number, (123)456-7890\n"
    "                       (default (555)555-0199)\n"
    "  ZEROBYTE_SOUND       auto, none or wav:PATH (default auto: the sound card if any)\n"
    "  ZEROBYTE_DATES       now, or listing: each file's time from its DIR line's date\n"
    "                       and time, in the order the listing's dates show (listing:mdy,\n"
    "                       listing:dmy, listing:ymd to choose it) (default now)\n"
    "  ZEROBYTE_TIME_SCALE  multiplies every real-time wait, from 0 (none) to 1000\n"
    "                       (default 1; 0 when there is no terminal at all)\n"
    "  NO_COLOR             set and not empty: no colours (bright ones bold)\n"
    "\n"
    "Exit status: 0 completed (a dry run: would complete);\n"
    "             1 a file operation failed (the line on standard error says which);\n"
    "             2 a bad setting or command line, nothing done;\n"
    "             3 broken off by the operator (a key during processing, an empty\n"
    "               name or Ctrl-C at the prompt): the files made so far stay.\n";

const char* const version_text =
    "zerobyte " ZEROBYTE_VERSION "\n"
    "Copyright (C) 2026 zerobyte maintainers\n"
    "License MIT: <https://opensource.org/licenses/MIT>.\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";

}  // namespace zb
