// The ZEROBYTE_* settings: what is taken, and the one line that refuses the rest.
#include "settings.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace zb {
namespace {

std::optional<Settings> read(const std::map<std::string, std::string>& env, std::string& error) {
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
    const auto s = read({{"ZEROBYTE_TIME_SCALE", text}}, error);
    ASSERT_TRUE(s) << text << ": " << error;
    EXPECT_EQ(s->time_scale, scale) << text;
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
    const auto s = read(c.env, error);
    ASSERT_TRUE(s) << error;
    EXPECT_EQ(time_scale_for(*s, c.any_terminal), c.scale)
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
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(read({{c.name, c.value}}, error)) << c.name << "=" << c.value;
    EXPECT_EQ(error, c.message);
    EXPECT_EQ(error.find('\n'), std::string::npos);
  }
}

}  // namespace
}  // namespace zb
