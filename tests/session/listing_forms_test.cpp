// The forms a listing comes in: what each line gives in each form, the form a listing's
// lines decide, the hint for an edited reading that failed, and the end line.
#include "session/listing_forms.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zb {
namespace {

// What a line gives, as text: "NAME" for an entry (and "NAME @ DATE TIME" with a date),
// "-kind" for a line passed over, joined by " | ".
std::string read_as(ListingForm form, std::string_view line) {
  FormReader reader(form);
  std::string text;
  for (const FormedItem& item : reader.read(line)) {
    if (!text.empty()) text += " | ";
    if (!item.entry) {
      text += "-" + std::string(passed_over_word(item.kind));
      continue;
    }
    text += item.name;
    // The date text sits after DIR's twelve name columns.
    if (item.when.size() > 12) text += " @" + item.when.substr(item.when.find_first_not_of(' ', 12));
  }
  return text;
}

constexpr ListingForm dir = ListingForm::dir;
constexpr ListingForm bare = ListingForm::bare;
constexpr ListingForm windows = ListingForm::windows;
constexpr ListingForm bbs = ListingForm::bbs;

// Lines as the programs print them (the committed fixtures' shapes), in each form.
TEST(ListingFormsTest, EachFormReadsItsLines) {
  const struct {
    ListingForm form;
    std::string line;
    std::string gives;
  } cases[] = {
      // DIR (a DOS emulator) and mdir.
      {dir, "Directory of C:\\.", "-header"},
      {dir, ".              <DIR>            02-01-2027 20:58", "-dot"},
      {dir, "..             <DIR>            02-01-2027 20:58", "-dot"},
      {dir, "DOCS           <DIR>            06-06-2016  6:06", "-directory"},
      {dir, "OLDFIL~1     <DIR>     2019-11-05  23:15  old files", "-directory"},
      {dir, "#1!      TXT                  1 01-01-1980  0:00", "#1!.TXT @1 01-01-1980  0:00"},
      {dir, "README            1187 1994-01-09   0:30 ", "README.    @1187 1994-01-09   0:30 "},
      {dir, "   11 File(s)         3,562,166 Bytes.", "-footer"},
      {dir, "    4 Dir(s)        262,111,744 Bytes free.", "-footer"},
      {dir, " Volume in drive : has no label", "-header"},
      {dir, " Volume Serial Number is 4E58-4B6E", "-header"},
      {dir, "Directory for ::/", "-header"},
      {dir, "       13 files           3 562 166 bytes", "-footer"},
      {dir, "                          4 780 032 bytes free", "-footer"},
      {dir, "", "-blank"},
      {dir, "   ", "-blank"},
      // dir /w: the names side by side, the count straight after the last.
      {dir, "[.]             [..]            [DOCS]          #1!.TXT         README",
       "-dot | -dot | -directory | #1!.TXT | README."},
      {dir, "NOON.TXT        README          \x8ERGER.TXT         11 File(s)         3,562,166 Bytes.",
       "NOON.TXT | README. | \x8ERGER.TXT | -footer"},
      // A line of the columns cut short is an entry as in an edited listing.
      {dir, "NEWS     TXT", "NEWS.TXT"},
      // dir /b, ls -1, mdir -b.
      {bare, "#1!.TXT", "#1!.TXT"},
      {bare, "README", "README."},
      {bare, "longfilename.text", "longfile.tex"},
      {bare, "long file name.text", "long fil.tex"},
      {bare, "old files", "old file."},
      {bare, "::/COMMAND.COM", "COMMAND.COM"},
      {bare, "::/long file name.text", "long fil.tex"},
      {bare, "::/DOCS/", "-directory"},
      {bare, "..", "-dot"},
      {bare, "", "-blank"},
      // The Windows prompt, as wine prints it and as Windows pads it.
      {windows, "Volume in drive Z has no label.", "-header"},
      {windows, "Volume Serial Number is 5a00-0000", "-header"},
      {windows, "Directory of Z:\\tmp\\area", "-header"},
      {windows, " Directory of C:\\Users\\sysop", "-header"},
      {windows, "  1/2/2027   8:58 PM  <DIR>         .", "-dot"},
      {windows, "  1/2/2027   8:58 PM  <DIR>         ..", "-dot"},
      {windows, " 11/5/2019  11:15 PM  <DIR>         old files", "-directory"},
      {windows, "  1/1/1980  12:00 AM             1  #1!.TXT", "#1!.TXT @1/1/1980 12:00am"},
      {windows, "  1/8/2021   9:05 AM         1,234  long file name.text", "long fil.tex @1/8/2021 9:05am"},
      {windows, "  3/3/2003   7:07 PM         5,000  longfilename.text", "longfile.tex @3/3/2003 7:07pm"},
      {windows, "03/14/1994  01:00 PM                 6 README.TXT", "README.TXT @03/14/1994 01:00pm"},
      {windows, "14.03.1994  13:00                 6 README.TXT", "README.TXT @14.03.1994 13:00"},
      // dir /x: the short name where there is one.
      {windows, "  1/8/2021   9:05 AM         1,234  LONG~UHB.TEX long file name.text",
       "LONG~UHB.TEX @1/8/2021 9:05am"},
      {windows, " 2/29/2024   6:45 PM            10               $DOLLAR.$$$", "$DOLLAR.$$$ @2/29/2024 6:45pm"},
      {windows, " 11/5/2019  11:15 PM  <DIR>         OLD_~13X     old files", "-directory"},
      {windows, "01/08/2021  09:05 AM             1,234 LONGFI~1.TEX long file name.text",
       "LONGFI~1.TEX @01/08/2021 09:05am"},
      {windows, "      11 files                3,562,166 bytes", "-footer"},
      {windows, "       1 file                         0 bytes", "-footer"},
      {windows, "       4 directories     81,837,813,760 bytes free", "-footer"},
      {windows, "               1 File(s)          1,242 bytes", "-footer"},
      {windows, "               3 Dir(s)  80,975,802,368 bytes free", "-footer"},
      // FILES.BBS: the name first; a size and a date perhaps; the day's date at midnight.
      {bbs, "#1!.TXT          1  01-01-80  The first file of the area", "#1!.TXT @01-01-80 0:00"},
      {bbs, "README        1187  01-09-94  Read this first", "README @01-09-94 0:00"},
      {bbs, "BIGFILE.ZIP 3500000 08-01-21  The sysop's tools", "BIGFILE.ZIP @08-01-21 0:00"},
      {bbs, "NEWS.TXT  02-29-24  No size", "NEWS.TXT @02-29-24 0:00"},
      {bbs, "NOTES.TXT           Notes, with neither size nor date", "NOTES.TXT"},
      {bbs, "NOTES.TXT    12     Version 1.02.03 of it", "NOTES.TXT"},
      {bbs, "                              | in two parts", "-description"},
      {bbs, "                              + uploaded by a caller", "-description"},
      {bbs, "| a continuation at the first column", "-description"},
      {bbs, " Area 1: utilities", "-description"},
      {bbs, "------------------------------------------", "-comment"},
      {bbs, "; the files above came from the old board", "-comment"},
      {bbs, "=== New files ===", "-comment"},
      {bbs, "", "-blank"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_as(c.form, c.line), c.gives) << form_word(c.form) << ": " << c.line;
  }
}

// The form a listing's lines decide: the one that reads them all, dir first.
TEST(ListingFormsTest, TheLinesDecideTheForm) {
  const struct {
    std::vector<std::string> lines;
    ListingForm form;
    bool alone;  // one form alone reads them
  } cases[] = {
      // An edited listing is DIR's columns.
      {{"BULLETIN TXT     9034 03-12-94   9:47a", "README           1187 01-09-94  12:30a"}, dir, false},
      {{"Directory of C:\\.", ".              <DIR>            02-01-2027 20:58",
        "#1!      TXT                  1 01-01-1980  0:00", "   11 File(s)         3,562,166 Bytes."},
       dir, true},
      {{"Volume in drive Z has no label.", "", "  1/1/1980  12:00 AM             1  #1!.TXT",
        "10/10/2010  10:10 AM            77  MixedCase.doc"},
       windows, true},
      {{"#1!.TXT", "long file name.text", "longfilename.text"}, bare, true},
      {{"DOCS", "#1!.TXT", "README"}, bare, false},
      {{"::/#1!.TXT", "::/DOCS/"}, bare, false},
      {{"-----------", "#1!.TXT          1  01-01-80  The first file", "           | more"}, bbs, true},
      // No form reads every line: the one that reads the most.
      {{"#1!.TXT", "longfilename.text", "long file name.text", "NEWS     TXT  1 01-01-80  0:00"}, bare, false},
  };
  for (const auto& c : cases) {
    FormDecider decider;
    for (const std::string& line : c.lines) decider.consider(line);
    EXPECT_EQ(form_word(decider.decision()), form_word(c.form)) << c.lines.front();
    EXPECT_EQ(decider.decided(), c.alone) << c.lines.front();
  }
}

// The hint of a failed edited reading: the form that reads the line otherwise; none for a
// DIR line that the columns read as they always did.
TEST(ListingFormsTest, AFailedLineNamesTheFormThatReadsIt) {
  EXPECT_EQ(form_hint(".              <DIR>            02-01-2027 20:58"), "the listing looks like --form dir");
  EXPECT_EQ(form_hint("#1!.TXT"), "the listing looks like --form bare");
  EXPECT_EQ(form_hint("-----------  Area 1  -----------"), "the listing looks like --form bbs");
  EXPECT_EQ(form_hint("A+B      TXT     1 01-01-80  0:00"), "");
  // The listing's own form wins over the line's; a form that reads the line as edited
  // does is no hint.
  const std::vector<std::string> windows_lines{"Volume in drive Z has no label.", ""};
  EXPECT_EQ(form_hint("", ListingForm::windows, windows_lines), "the listing looks like --form windows");
  // A blank line alone shows no form: an edited listing left with an empty last line.
  const std::vector<std::string> edited_lines{"NEWS     TXT", ""};
  EXPECT_EQ(form_hint("", ListingForm::dir, edited_lines), "");
  EXPECT_EQ(form_hint(""), "");
  EXPECT_EQ(form_hint("NEWS     TXT", ListingForm::dir), "");
}

TEST(ListingFormsTest, TheEndLineCountsByKind) {
  PassedOverCount none;
  EXPECT_TRUE(none.end_lines().empty());
  PassedOverCount one;
  one.add(PassedOver::header);
  EXPECT_EQ(one.end_lines(), std::vector<std::string>{"1 line named no file and was passed over: 1 header"});
  PassedOverCount many;
  for (const PassedOver kind : {PassedOver::directory, PassedOver::blank, PassedOver::dot, PassedOver::dot}) {
    many.add(kind);
  }
  EXPECT_EQ(many.end_lines(),
            std::vector<std::string>{"4 lines named no file and were passed over: 1 blank, 2 dot, 1 directory"});
}

TEST(ListingFormsTest, EveryFormHasItsWord) {
  for (const std::string_view word : {"edited", "dir", "bare", "windows", "bbs", "auto"}) {
    const auto form = listing_form_named(word);
    ASSERT_TRUE(form) << word;
    EXPECT_EQ(form_word(*form), word);
  }
  EXPECT_FALSE(listing_form_named("DIR"));
  EXPECT_FALSE(listing_form_named(""));
}

}  // namespace
}  // namespace zb
