/*
 * Checks how a list of arguments becomes a CommandLine or a refusal. The tests go through read(),
 * which puts a program name in front, calls read_command_line and packs success, result and error
 * text into one Read. One table holds accepted command lines with their flags and listing name,
 * another the refused ones with the start of their message, and a last test makes two readings in
 * a row.
 */
#include "command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zb {
namespace {

// `line` is filled only when `ok` is true.
struct Read {
  bool ok;
  CommandLine line;
  std::string error;
};

Read read(std::vector<const char*> args) {
  // The program's name takes index 0, as in main's argv. `args` is a copy, so the case's own list
  // stays as written for the failure text.
  args.insert(args.begin(), "zerobyte");
  Read r;
  const auto line = read_command_line(static_cast<int>(args.size()), args.data(), r.error);
  r.ok = line.has_value();
  if (line) r.line = *line;
  return r;
}

// Words that are no options are joined with one blank into the listing's name, whatever stands
// between them. After "--" every word belongs to the name, so "--", "-n", "x" gives "-n x" and no
// dry run.
TEST(CommandLineTest, OptionsStandAnywhereBeforeTheEndOfOptions) {
  struct Case {
    std::vector<const char*> args;
    bool dry_run;
    bool help;
    bool version;
    std::string listing;
  } cases[] = {
      {{"sample.lst"}, false, false, false, "sample.lst"},
      {{"sample.lst", "--dry-run"}, true, false, false, "sample.lst"},
      {{"-n", "sample.lst", "foo"}, true, false, false, "sample.lst foo"},
      {{"My", "-n", "Listings/files.lst"}, true, false, false, "My Listings/files.lst"},
      {{"--dry", "a.lst"}, true, false, false, "a.lst"},  // a long option's unique start
      {{"-h"}, false, true, false, ""},
      {{"-nh"}, true, true, false, ""},  // bundled
      {{"--version", "x"}, false, false, true, "x"},
      {{"-"}, false, false, false, "-"},
      {{"-n", "-"}, true, false, false, "-"},
      {{"--", "-"}, false, false, false, "-"},
      {{"--", "-n", "x"}, false, false, false, "-n x"},
      {{"a", "--", "--help"}, false, false, false, "a --help"},
      {{"--"}, false, false, false, ""},
      {{}, false, false, false, ""},
  };
  for (const Case& c : cases) {
    const Read r = read(c.args);
    std::string args;
    for (const char* a : c.args) args += std::string(a) + " ";
    ASSERT_TRUE(r.ok) << args << r.error;
    EXPECT_EQ(r.line.dry_run, c.dry_run) << args;
    EXPECT_EQ(r.line.help, c.help) << args;
    EXPECT_EQ(r.line.version, c.version) << args;
    EXPECT_EQ(r.line.listing, c.listing) << args;
  }
}

// The blank after "-x" pins the end of the name: "-nx" is refused for the letter x alone.
TEST(CommandLineTest, AWordThatIsNoOptionIsRefusedByName) {
  struct Case {
    std::vector<const char*> args;
    std::string error_begins;
  } cases[] = {
      {{"--dry-rum", "a.lst"}, "unknown option --dry-rum (--help lists them"},
      {{"a.lst", "-x"}, "unknown option -x "},
      {{"--dry-run", "-nx", "a.lst"}, "unknown option -x "},
      {{"-N", "a.lst"}, "unknown option -N "},
      {{"--help=yes"}, "option --help takes no value"},
      {{"--frobnicate=1", "a"}, "unknown option --frobnicate "},
      {{"-n"}, "a dry run needs the listing's name: it asks for nothing"},
      {{"-n", "--"}, "a dry run needs the listing's name"},
  };
  for (const Case& c : cases) {
    const Read r = read(c.args);
    // Relies on each case having at least one argument.
    EXPECT_FALSE(r.ok) << c.args[0];
    EXPECT_TRUE(r.error.starts_with(c.error_begins)) << r.error;
  }
}

TEST(CommandLineTest, EachReadingStartsAfresh) {
  // getopt_long keeps its place between calls; a second command line is read whole.
  EXPECT_TRUE(read({"-n", "a"}).line.dry_run);
  const Read second = read({"b", "-n"});
  EXPECT_TRUE(second.line.dry_run);
  EXPECT_EQ(second.line.listing, "b");
}

}  // namespace
}  // namespace zb
