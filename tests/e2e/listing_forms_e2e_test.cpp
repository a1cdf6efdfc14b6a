// Listings as programs print them, unedited (tests/fixtures/listing_forms, made by its
// make-fixtures script from one folder, files.bbs by hand), read in their forms through
// the real program: the exact files made and, with the listing's dates, each file's time;
// each in the form named and under auto, with the line ends it was made with and the
// other kind, from a file and from a pipe.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/fault_kit.h"
#include "support/listings.h"
#include "support/pty_harness.h"
#include "support/temp_dir.h"

namespace zb::test {
namespace {

std::string fixture(const std::string& name) {
  return listing_file(std::string(ZEROBYTE_FIXTURES) + "/listing_forms/" + name);
}

// A file made, and the time it gets in UTC (0: the moment it is made, not looked at).
struct Made {
  std::string name;
  std::time_t time = 0;
};

// The folder's files, by the time each was given (the listings were made in UTC).
constexpr std::time_t one = 315532800;             // #1!.TXT 1980-01-01 00:00
constexpr std::time_t dollar = 1709232300;         // $DOLLAR.$$$ 2024-02-29 18:45
constexpr std::time_t bigfile = 1627822800;        // BIGFILE.ZIP 2021-08-01 13:00
constexpr std::time_t longfilename = 1046718420;   // longfilename.text 2003-03-03 19:07
constexpr std::time_t long_file_name = 1610096700; // long file name.text 2021-01-08 09:05
constexpr std::time_t aerger = 981173100;          // ÄRGER.TXT 2001-02-03 04:05
constexpr std::time_t command = 671173200;         // COMMAND.COM 1991-04-09 05:00
constexpr std::time_t readme = 758075400;          // README 1994-01-09 00:30
constexpr std::time_t noon = 758118600;            // NOON.TXT 1994-01-09 12:30
constexpr std::time_t lower = 391763220;           // lower.txt 1982-06-01 07:07
constexpr std::time_t mixed = 1286705400;          // MixedCase.doc 2010-10-10 10:10
// files.bbs gives dates only: each file's day from midnight.
constexpr std::time_t day = 86400;

const std::string aerger_utf8 = "\xC3\x84RGER.TXT";
// wine writes the Windows code page's C4h for the A with dots, which code page 437 reads
// as a box line (U+2500).
const std::string aerger_wine = "\xE2\x94\x80RGER.TXT";

struct Row {
  const char* fixture;
  const char* form;
  const char* dates;  // ZEROBYTE_DATES
  std::vector<Made> made;
  std::string said;  // on standard error
};

std::vector<Row> rows() {
  const std::string dir_said =
      "zerobyte: 7 lines named no file and were passed over: 1 header, 2 footer, 2 dot, 2 directory\n";
  const std::string windows_said =
      "zerobyte: 12 lines named no file and were passed over: 3 blank, 3 header, 2 footer, 2 dot, 2 directory\n";
  return {
      {"emulator-dir.txt", "dir", "listing",
       {{"#1!.TXT", one}, {"$DOLLAR.$$$", dollar}, {"BIGFILE.ZIP", bigfile}, {"COMMAND.COM", command},
        {"LONGFI~1.TEX", long_file_name}, {"LONGFI~2.TEX", longfilename}, {"LOWER.TXT", lower},
        {"MIXEDC~1.DOC", mixed}, {"NOON.TXT", noon}, {"README", readme}, {aerger_utf8, aerger}},
       dir_said},
      {"emulator-dir-w.txt", "dir", "now",
       {{"#1!.TXT"}, {"$DOLLAR.$$$"}, {"BIGFILE.ZIP"}, {"COMMAND.COM"}, {"LONGFI~1.TEX"}, {"LONGFI~2.TEX"},
        {"LOWER.TXT"}, {"MIXEDC~1.DOC"}, {"NOON.TXT"}, {"README"}, {aerger_utf8}},
       dir_said},
      // Bare names cannot tell a directory from a file: each is a file of its name.
      {"emulator-dir-b.txt", "bare", "now",
       {{"DOCS"}, {"OLDFIL~1"}, {"#1!.TXT"}, {"$DOLLAR.$$$"}, {"BIGFILE.ZIP"}, {"COMMAND.COM"}, {"LONGFI~1.TEX"},
        {"LONGFI~2.TEX"}, {"LOWER.TXT"}, {"MIXEDC~1.DOC"}, {"NOON.TXT"}, {"README"}, {aerger_utf8}},
       ""},
      {"mdir.txt", "dir", "listing",
       {{"#1!.TXT", one}, {"$DOLLAR.$$$", dollar}, {"BIGFILE.ZIP", bigfile}, {"COMMAND.COM", command},
        {"MIXEDC~1.DOC", mixed}, {"NOON.TXT", noon}, {"README", readme}, {"LONGFI~1.TEX", long_file_name},
        {"LONGFI~2.TEX", longfilename}, {"LOWER.TXT", lower}, {aerger_utf8, aerger}},
       "zerobyte: 9 lines named no file and were passed over: 2 blank, 3 header, 2 footer, 2 directory\n"},
      // The long names cut as DIR's columns cut them.
      {"mdir-b.txt", "bare", "now",
       {{"#1!.TXT"}, {"$DOLLAR.$$$"}, {"BIGFILE.ZIP"}, {"COMMAND.COM"}, {"MIXEDCAS.DOC"}, {"NOON.TXT"}, {"README"},
        {"LONG FIL.TEX"}, {"LONGFILE.TEX"}, {"LOWER.TXT"}, {aerger_utf8}},
       "zerobyte: 2 lines named no file and were passed over: 2 directory\n"},
      {"windows-dir.txt", "windows", "listing",
       {{"#1!.TXT", one}, {"$DOLLAR.$$$", dollar}, {aerger_wine, aerger}, {"BIGFILE.ZIP", bigfile},
        {"COMMAND.COM", command}, {"LONG FIL.TEX", long_file_name}, {"LONGFILE.TEX", longfilename},
        {"LOWER.TXT", lower}, {"MIXEDCAS.DOC", mixed}, {"NOON.TXT", noon}, {"README", readme}},
       windows_said},
      // dir /x: the short name where wine gives one.
      {"windows-dir-x.txt", "windows", "listing",
       {{"#1!.TXT", one}, {"$DOLLAR.$$$", dollar}, {"_RGE~HVU.TXT", aerger}, {"BIGFILE.ZIP", bigfile},
        {"COMMAND.COM", command}, {"LONG~UHB.TEX", long_file_name}, {"LONG~TZE.TEX", longfilename},
        {"LOWER.TXT", lower}, {"MIXE~HVB.DOC", mixed}, {"NOON.TXT", noon}, {"README", readme}},
       windows_said},
      {"windows-dir-b.txt", "bare", "now",
       {{"#1!.TXT"}, {"$DOLLAR.$$$"}, {aerger_wine}, {"BIGFILE.ZIP"}, {"COMMAND.COM"}, {"DOCS"}, {"LONG FIL.TEX"},
        {"LONGFILE.TEX"}, {"LOWER.TXT"}, {"MIXEDCAS.DOC"}, {"NOON.TXT"}, {"OLD FILE"}, {"README"}},
       ""},
      // The dates month first, as the one that can be read no other way shows (02-29-24).
      {"files.bbs", "bbs", "listing",
       {{"#1!.TXT", one}, {"$DOLLAR.$$$", dollar / day * day}, {"BIGFILE.ZIP", bigfile / day * day},
        {"COMMAND.COM", command / day * day}, {"LONGFI~1.TEX", long_file_name / day * day},
        {"LOWER.TXT", lower / day * day}, {"MIXEDC~1.DOC", mixed / day * day}, {"NOON.TXT", noon / day * day},
        {"README", readme / day * day}, {"NOTES.TXT"}},
       "zerobyte: 1 entry kept the time it was made: its DIR line holds no date and time that can be read: a date "
       "that exists, from 1980 to 2107, then a time\n"
       "zerobyte: 7 lines named no file and were passed over: 1 blank, 3 description, 3 comment\n"},
  };
}

std::time_t mtime_of(const TempDir& dir, const std::string& name) {
  struct stat st {};
  return ::stat(dir.at(name).c_str(), &st) == 0 ? st.st_mtime : -1;
}

std::vector<std::string> names_of(const Row& row, const std::vector<std::string>& beside) {
  std::vector<std::string> names = beside;
  for (const Made& m : row.made) names.push_back(m.name);
  std::sort(names.begin(), names.end());
  return names;
}

// The files made are exactly the row's, each empty and, where the row gives one, with
// its time.
void expect_made(const TempDir& dir, const std::string& under, const Row& row, const std::string& how) {
  for (const Made& m : row.made) {
    EXPECT_EQ(dir.size(under + m.name), 0) << how << ": " << m.name;
    if (m.time != 0) {
      EXPECT_EQ(mtime_of(dir, under + m.name), m.time) << how << ": " << m.name;
    }
  }
}

// Every fixture in its form and under auto, with either line end: exactly its files,
// their times, and the end lines.
TEST(ListingFormsE2eTest, EveryListingReadsRightInItsFormAndUnderAuto) {
  for (const Row& row : rows()) {
    const std::string text = fixture(row.fixture);
    ASSERT_FALSE(text.empty()) << row.fixture;
    for (const char* form : {row.form, "auto"}) {
      for (const bool as_made : {true, false}) {
        const std::string how = std::string(row.fixture) + ", --form " + form + (as_made ? "" : ", other line ends");
        TempDir dir;
        dir.write("LIST.LST", as_made ? text : other_line_ends(text));
        PtyOptions o = listing_run(dir.path(), "LIST.LST");
        o.args = {"--form", form, "LIST.LST"};
        o.env["TZ"] = "UTC";
        o.env["ZEROBYTE_DATES"] = row.dates;
        const int status = run_without_terminal(o, dir.at("said.txt"));
        EXPECT_EQ(status, 0) << how;
        EXPECT_EQ(dir.read("said.txt"), row.said) << how;
        EXPECT_EQ(dir.names(), names_of(row, {"LIST.LST", "said.txt"})) << how;
        expect_made(dir, "", row, how);
      }
    }
  }
}

// The whole listings beside the edited ones (tests/fixtures/dos_listings), in their own
// three date forms: read in the form dir and under auto, each gives the files of its
// edited listing but the directory, with their times.
TEST(ListingFormsE2eTest, TheWholeDosListingsReadAsTheirEditedOnesDo) {
  const std::vector<Made> made = {
      {"#1!.TXT", 315532800},     {"$DOLLAR.$$$", 1709232300},  {"BIGFILE.ZIP", 1627822800},
      {"COMMAND.COM", 671173200}, {"DST.TXT", 1698546600},      {"LONGFI~1.TEX", 1046718420},
      {"LOWER.TXT", 391763220},   {"MIXEDC~1.DOC", 1286705400}, {"NIGHT.TXT", 946643400},
      {"NOON.TXT", 758118600},    {"README", 758075400},        {aerger_utf8, 981173100},
  };
  for (const char* name : {"emulator-dir.txt", "mdir.txt", "mdir-mm-dd-yy.txt", "mdir-dd.mm.yyyy.txt"}) {
    std::ifstream in(std::string(ZEROBYTE_FIXTURES) + "/dos_listings/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    ASSERT_FALSE(text.str().empty()) << name;
    for (const char* form : {"dir", "auto"}) {
      const std::string how = std::string(name) + ", --form " + form;
      TempDir dir;
      dir.write("LIST.LST", text.str());
      PtyOptions o = listing_run(dir.path(), "LIST.LST");
      o.args = {"--form", form, "LIST.LST"};
      o.env["TZ"] = "UTC";
      o.env["ZEROBYTE_DATES"] = "listing";
      EXPECT_EQ(run_without_terminal(o, dir.at("said.txt")), 0) << how;
      const Row row{name, form, "listing", made, ""};
      EXPECT_EQ(dir.names(), names_of(row, {"LIST.LST", "said.txt"})) << how;
      expect_made(dir, "", row, how);
    }
  }
}

// From a pipe, auto holds the lines until one form alone reads them (or the pipe ends):
// the same files and times as from a file.
TEST(ListingFormsE2eTest, APipeIsHeldUntilItsFormIsDecided) {
  for (const Row& row : rows()) {
    TempDir dir;
    const std::string work = dir.mkdir("work");
    ASSERT_EQ(::mkfifo(dir.at("work/fifo").c_str(), 0600), 0);
    const int writer = ::open(dir.at("work/fifo").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    const std::string text = fixture(row.fixture) + "\x1A";
    ASSERT_EQ(::write(writer, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    PtyOptions o = listing_run(work, "fifo");
    o.args = {"-f", "auto", "fifo"};
    o.env["TZ"] = "UTC";
    o.env["ZEROBYTE_DATES"] = row.dates;
    const int status = run_without_terminal(o, dir.at("said.txt"));
    ::close(writer);
    EXPECT_EQ(status, 0) << row.fixture;
    EXPECT_EQ(dir.read("said.txt"), row.said) << row.fixture;
    EXPECT_EQ(dir.names("work"), names_of(row, {"fifo"})) << row.fixture;
    expect_made(dir, "work/", row, row.fixture);
  }
}

// The dry run's plan: a skip line for each line passed over, with its number and kind,
// in the listing's order among the entries.
TEST(ListingFormsE2eTest, TheDryRunPlansASkipForEachLinePassedOver) {
  TempDir dir;
  dir.write("LIST.LST", fixture("mdir.txt"));
  PtyOptions o = listing_run(dir.path(), "LIST.LST");
  o.args = {"--dry-run", "--form=dir", "LIST.LST"};
  // The plan on standard output, then the end line on standard error.
  const int status = run_without_terminal(o, dir.at("said.txt"));
  EXPECT_EQ(status, 0);
  EXPECT_EQ(dir.read("said.txt"),
            "skip   line 1        header\n"
            "skip   line 2        header\n"
            "skip   line 3        header\n"
            "skip   line 4        blank\n"
            "make   #1!.TXT\n"
            "make   $DOLLAR.$$$\n"
            "make   BIGFILE.ZIP\n"
            "make   COMMAND.COM\n"
            "skip   line 9        directory\n"
            "make   MIXEDC~1.DOC\n"
            "make   NOON.TXT\n"
            "make   README.\n"
            "make   LONGFI~1.TEX\n"
            "make   LONGFI~2.TEX\n"
            "make   lower.txt\n"
            "skip   line 16       directory\n"
            "make   \xC3\x84RGER.TXT\n"
            "skip   line 18       footer\n"
            "skip   line 19       footer\n"
            "skip   line 20       blank\n"
            "total  11 made, 0 cut, 0 bytes freed\n"
            "zerobyte: 9 lines named no file and were passed over: 2 blank, 3 header, 2 footer, 2 directory\n");
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"LIST.LST", "said.txt"}));
}

// A line passed over makes nothing, a <DIR> line leaves the directory of its name alone,
// and the line numbers count every line: a failure names its own line.
TEST(ListingFormsE2eTest, LineNumbersCountEveryLineAndDirectoriesAreLeftAlone) {
  TempDir dir;
  dir.mkdir("DOCS");
  std::string text = fixture("emulator-dir.txt");
  text.replace(text.find("NOON     TXT"), 12, "NO+N     TXT");
  dir.write("LIST.LST", text);
  PtyOptions o = listing_run(dir.path(), "LIST.LST");
  o.args = {"--form", "dir", "LIST.LST"};
  const int status = run_without_terminal(o, dir.at("said.txt"));
  EXPECT_EQ(status, 1);
  EXPECT_EQ(dir.read("said.txt"),
            "zerobyte: line 14: \"NO+N.TXT\": Bad file name\n"
            "zerobyte: 5 lines named no file and were passed over: 1 header, 2 dot, 2 directory\n");
  struct stat st {};
  ASSERT_EQ(::stat(dir.at("DOCS").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_TRUE(dir.exists("MIXEDC~1.DOC"));
  EXPECT_FALSE(dir.exists("README"));
}

// Read as edited (the default), each listing stops where it did, and the failure line
// names the form that reads it as it is: from the listing's own lines, so a Windows
// listing's blank line is the Windows form's.
TEST(ListingFormsE2eTest, AnEditedReadingNamesTheFormThatReadsTheListing) {
  const struct {
    const char* fixture;
    const char* said;
  } cases[] = {
      {"emulator-dir.txt", "line 2: \"..   \": Bad file name (the listing looks like --form dir)"},
      {"emulator-dir-w.txt", "line 2: \"[.].   \": Bad file name (the listing looks like --form dir)"},
      {"emulator-dir-b.txt", "line 3: \"#1!.TXT.\": Bad file name (the listing looks like --form bare)"},
      {"mdir.txt", "line 4: \".\": Path/File access error (is a directory; the listing looks like --form dir)"},
      {"mdir-b.txt", "line 1: \"::/#1!.T.T\": Bad file name (the listing looks like --form bare)"},
      {"windows-dir.txt", "line 3: \".\": Path/File access error (is a directory; the listing looks like --form windows)"},
      {"windows-dir-x.txt", "line 3: \".\": Path/File access error (is a directory; the listing looks like --form windows)"},
      {"windows-dir-b.txt", "line 1: \"#1!.TXT.\": Bad file name (the listing looks like --form bare)"},
      {"files.bbs", "line 2: \" Area 1:.uti\": Bad file name (the listing looks like --form bbs)"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    dir.write("LIST.LST", fixture(c.fixture));
    const int status = run_without_terminal(listing_run(dir.path(), "LIST.LST"), dir.at("said.txt"));
    EXPECT_EQ(status, 1) << c.fixture;
    EXPECT_EQ(dir.read("said.txt"), "zerobyte: " + std::string(c.said) + "\n") << c.fixture;
  }
}

// A form the option does not know is refused before anything is touched.
TEST(ListingFormsE2eTest, AnUnknownFormIsRefused) {
  const struct {
    std::vector<std::string> args;
    std::string said;
  } cases[] = {
      {{"--form", "wide", "LIST.LST"},
       "zerobyte: --form takes edited, dir, bare, windows, bbs or auto, not wide\n"},
      {{"-fDIR", "LIST.LST"}, "zerobyte: --form takes edited, dir, bare, windows, bbs or auto, not DIR\n"},
      {{"--form"}, "zerobyte: option --form needs a value\n"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    dir.write("LIST.LST", fixture("emulator-dir.txt"));
    PtyOptions o = listing_run(dir.path(), "");
    o.args = c.args;
    EXPECT_EQ(run_without_terminal(o, dir.at("said.txt")), 2) << c.args.front();
    EXPECT_EQ(dir.read("said.txt"), c.said) << c.args.front();
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"LIST.LST", "said.txt"}));
  }
}

}  // namespace
}  // namespace zb::test
