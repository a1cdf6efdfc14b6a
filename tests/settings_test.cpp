// The settings: what is taken from the environment, typed, and the one line that refuses
// a bad value.
#include "settings.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace zb {
namespace {

Settings read(const std::map<std::string, std::string>& env, std::string& error) {
  return read_settings(
      [&env](const char* name) -> const char* {
        const auto it = env.find(name);
        return it == env.end() ? nullptr : it->second.c_str();
      },
      error);
}

TEST(SettingsTest, TheTimeScaleRunsFromZeroToAThousand) {
  for (const auto& [text, scale] : std::map<std::string, double>{
           {"0", 0}, {"0.5", 0.5}, {"1", 1}, {"1e3", 1000}, {"1000", 1000}, {"999.5", 999.5}}) {
    std::string error;
    const Settings s = read({{"ZEROBYTE_TIME_SCALE", text}}, error);
    ASSERT_EQ(error, "") << text;
    EXPECT_EQ(s.time_scale, scale) << text;
  }
}

// Waits that nobody sees are not waited out: with no terminal at all (cron), an unset
// scale is 0; a scale that was set, even to 1, and a recording to a file keep theirs.
TEST(SettingsTest, NoTerminalAtAllTimesTheRunAsAtScaleZeroUnlessTheScaleWasSet) {
  const struct {
    std::map<std::string, std::string> env;
    bool any_terminal;
    double scale;
  } cases[] = {
      {{}, true, 1},
      {{}, false, 0},
      {{{"ZEROBYTE_SOUND", "none"}}, false, 0},
      {{{"ZEROBYTE_SOUND", "auto"}}, false, 0},
      {{{"ZEROBYTE_TIME_SCALE", "1"}}, false, 1},
      {{{"ZEROBYTE_TIME_SCALE", "2.5"}}, false, 2.5},
      {{{"ZEROBYTE_TIME_SCALE", "0"}}, true, 0},
      {{{"ZEROBYTE_SOUND", "wav:/tmp/x.wav"}}, false, 1},
  };
  for (const auto& c : cases) {
    std::string error;
    const Settings s = read(c.env, error);
    ASSERT_EQ(error, "");
    EXPECT_EQ(time_scale_for(s, c.any_terminal), c.scale)
        << (c.env.empty() ? "nothing set" : c.env.begin()->first + "=" + c.env.begin()->second)
        << (c.any_terminal ? ", a terminal" : ", no terminal");
  }
}

TEST(SettingsTest, ABadValueIsOneLineThatShowsIt) {
  const struct {
    std::string name, value, message;
  } cases[] = {
      // Beyond the bound, however large: no wait is computed from them.
      {"ZEROBYTE_TIME_SCALE", "1000.001", "ZEROBYTE_TIME_SCALE must be a number from 0 to 1000, not \"1000.001\""},
      {"ZEROBYTE_TIME_SCALE", "1e12", "ZEROBYTE_TIME_SCALE must be a number from 0 to 1000, not \"1e12\""},
      {"ZEROBYTE_TIME_SCALE", "3.4e38", "ZEROBYTE_TIME_SCALE must be a number from 0 to 1000, not \"3.4e38\""},
      {"ZEROBYTE_TIME_SCALE", "1e308", "ZEROBYTE_TIME_SCALE must be a number from 0 to 1000, not \"1e308\""},
      {"ZEROBYTE_TIME_SCALE", "1e400", "ZEROBYTE_TIME_SCALE must be a number from 0 to 1000, not \"1e400\""},
      {"ZEROBYTE_TIME_SCALE", "inf", "ZEROBYTE_TIME_SCALE must be a number from 0 to 1000, not \"inf\""},
      {"ZEROBYTE_TIME_SCALE", "nan", "ZEROBYTE_TIME_SCALE must be a number from 0 to 1000, not \"nan\""},
      {"ZEROBYTE_TIME_SCALE", "-1", "ZEROBYTE_TIME_SCALE must be a number from 0 to 1000, not \"-1\""},
      {"ZEROBYTE_TIME_SCALE", "0x10", "ZEROBYTE_TIME_SCALE must be a number from 0 to 1000, not \"0x10\""},
      {"ZEROBYTE_TIME_SCALE", "", "ZEROBYTE_TIME_SCALE must be a number from 0 to 1000, not \"\""},
      {"ZEROBYTE_PHONE", "5551234", "ZEROBYTE_PHONE must look like (123)456-7890, not \"5551234\""},
      {"ZEROBYTE_SOUND", "wav:", "ZEROBYTE_SOUND must be auto, none or wav:PATH, not \"wav:\""},
      {"ZEROBYTE_DATES", "later", "ZEROBYTE_DATES must be now, listing, listing:mdy, listing:dmy or listing:ymd, not \"later\""},
      {"ZEROBYTE_DRIVES", "D=relative",
       "ZEROBYTE_DRIVES: \"D=relative\" is not a drive letter, \"=\" and an absolute path, as in D=/srv/cdrom"},
  };
  for (const auto& c : cases) {
    std::string error;
    read({{c.name, c.value}}, error);
    EXPECT_EQ(error, c.message) << c.name << "=" << c.value;
    EXPECT_EQ(error.find('\n'), std::string::npos);
  }
}

// Each value is read once, here, into what the program is put together with: parsed
// drive roots, a sound choice, the dates' kind, the colours, the terminal's kind and the
// locale's character set; the locale is read even where a setting is refused, so that
// the refusal is said in its set.
TEST(SettingsTest, TheEnvironmentIsReadOnceIntoValues) {
  std::string error;
  const Settings s = read({{"ZEROBYTE_DRIVES", "D=/srv/cdrom,A=/mnt/floppy"},
                           {"ZEROBYTE_SOUND", "wav:rec.wav"},
                           {"ZEROBYTE_DATES", "listing:dmy"},
                           {"ZEROBYTE_PHONE", "(123)456-7890"},
                           {"HOME", "/home/op"},
                           {"NO_COLOR", "1"},
                           {"TERM", "vt220"},
                           {"LANG", "C.UTF-8"}},
                          error);
  ASSERT_EQ(error, "");
  ASSERT_EQ(s.drives.size(), 2u);
  EXPECT_EQ(s.drives[0].letter, 'D');
  EXPECT_EQ(s.drives[0].root, "/srv/cdrom");
  EXPECT_EQ(s.drives[1].letter, 'A');
  EXPECT_EQ(s.sound.to, SoundChoice::To::file);
  EXPECT_EQ(s.sound.file, "rec.wav");
  EXPECT_EQ(s.session.dates, EntryDates::listing_dmy);
  EXPECT_EQ(s.session.phone, "(123)456-7890");
  EXPECT_EQ(s.home, "/home/op");
  EXPECT_FALSE(s.colours);
  EXPECT_EQ(s.terminal.type, TerminalType::vt);
  EXPECT_EQ(s.terminal.charset, "");

  const Settings plain = read({{"NO_COLOR", ""}, {"ZEROBYTE_PHONE", "bad"}, {"LANG", "C.KOI8-R"}}, error);
  EXPECT_EQ(error, "ZEROBYTE_PHONE must look like (123)456-7890, not \"bad\"");
  EXPECT_TRUE(plain.colours);
  EXPECT_TRUE(read({}, error).colours);
  EXPECT_EQ(plain.sound.to, SoundChoice::To::card);
  EXPECT_EQ(plain.terminal.type, TerminalType::xterm_like);
  EXPECT_EQ(plain.terminal.charset, "KOI8-R");
}

}  // namespace
}  // namespace zb
