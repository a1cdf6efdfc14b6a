// The sample listing that the README and the manual page tell a new user to run:
// it must create exactly the files they promise, each empty.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "support/listings.h"
#include "support/pty_harness.h"
#include "support/temp_dir.h"

namespace zb::test {
namespace {

namespace fs = std::filesystem;

std::string read_sample() {
  // tests/e2e/ -> the source tree's root.
  fs::path sample = fs::path(__FILE__).parent_path().parent_path().parent_path() /
                    "examples" / "sample.lst";
  std::ifstream in(sample, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(SampleListingTest, CreatesTheNineEmptyFilesTheReadmePromises) {
  const std::string sample = read_sample();
  ASSERT_FALSE(sample.empty()) << "examples/sample.lst is missing";
  // DOS line ends throughout: a lone LF would make the whole file one line.
  EXPECT_EQ(sample.substr(sample.size() - 2), "\r\n");
  EXPECT_EQ(sample.find("\n\r\n"), std::string::npos) << "an empty line stops the run";

  TempDir dir;
  dir.write("sample.lst", sample);
  PtyOptions options;
  options.args = {"sample.lst"};
  options.cwd = dir.path();
  PtyProgram program(options);
  ASSERT_EQ(program.wait_exit(), 0) << program.dump();

  std::set<std::string> made;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    std::string name = entry.path().filename().string();
    if (name == "sample.lst") continue;
    made.insert(name);
    EXPECT_EQ(fs::file_size(entry.path()), 0u) << name;
  }
  const std::set<std::string> promised = {"BULLETIN.TXT", "CHESS.ZIP",   "DOORS.ZIP",
                                          "MODEM.CFG",    "NEWS.TXT",    "NODE1.BAT",
                                          "README",       "UPLOADS.LST", "WELCOME.ANS"};
  EXPECT_EQ(made, promised);
  EXPECT_EQ(fs::file_size(fs::path(dir.path()) / "sample.lst"), sample.size())
      << "the listing itself must be left as it was";
}

}  // namespace
}  // namespace zb::test
