// The screen through a second, independent terminal emulator: tmux, so that what the
// renderer sends is not only read the way one emulator reads it.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/listings.h"
#include "support/pty_harness.h"
#include "support/temp_dir.h"

namespace zb::test {
namespace {

// Only standard output comes back. The exit status is dropped and a failed `popen` gives an empty
// string, so callers judge a command by its text alone.
std::string run(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    // Waits for the shell to exit, so one tmux command is over before the next is sent.
    pclose(p);
  }
  return out;
}

// Makes one shell word of `s`. A quote inside closes the string, adds an escaped quote and opens
// it again: it's becomes 'it'\''s'.
std::string quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// A tmux server of its own, ended with the test.
class Tmux {
 public:
  // The process id in the socket name keeps test processes running side by side on separate
  // servers.
  Tmux() : socket_("zerobyte-e2e-" + std::to_string(getpid())) {}
  ~Tmux() { run(tmux() + " kill-server 2>/dev/null"); }
  // `-f /dev/null` keeps the user's own tmux configuration from changing what the test sees.
  std::string tmux() const { return "tmux -L " + socket_ + " -f /dev/null"; }
  // Detached, since the test has no terminal to give. The fixed 80 columns are what the row checks
  // add up to. Quoting hands `command` to tmux whole, so a `;` in it is left for the shell in the
  // pane.
  void start(const std::string& dir, const std::string& command) const {
    run(tmux() + " new-session -d -x 80 -y 25 -c " + quoted(dir) + " " + quoted(command));
  }
  std::string capture(bool colours = false) const {
    return run(tmux() + " capture-pane -p -N" + (colours ? " -e" : "") + " -t 0");
  }
  // `keys` goes unquoted, so blanks separate several key names.
  void keys(const std::string& keys) const { run(tmux() + " send-keys -t 0 " + keys); }

 private:
  std::string socket_;
};

// A final newline adds no empty line, but empty lines between others are kept: "a\n\nb\n" gives
// "a", "", "b".
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

std::string rep(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(TmuxE2eTest, FrameAndPromptReadTheSameInTmux) {
  if (run("command -v tmux").empty()) GTEST_SKIP() << "tmux is not installed";
  TempDir dir;
  Tmux tmux;
  // The sleep keeps the pane open once the program has ended; without it the session would close
  // and the last screen could not be captured.
  tmux.start(dir.path(), std::string("env ZEROBYTE_TIME_SCALE=0 ZEROBYTE_SOUND=none ") +
                             program_path() + "; sleep 30");
  std::string screen;
  const auto deadline = std::chrono::steady_clock::now() + default_timeout;
  while (screen.find("Example:") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    screen = tmux.capture();
  }
  const auto lines = lines_of(screen);
  // Must stop the test here, as `row(24)` reads index 23 unchecked.
  ASSERT_GE(lines.size(), 24u) << screen;
  // Each block is three bytes in UTF-8, hence `rep` on strings rather than a repeated char.
  const std::string full = "\u2588", upper = "\u2580", lower = "\u2584";
  auto blanks = [](int n) { return std::string(static_cast<std::size_t>(n), ' '); };
  // capture-pane leaves out trailing blanks (-N keeps those that were written).
  auto row = [&](int r) {
    std::string l = lines[static_cast<std::size_t>(r - 1)];
    while (!l.empty() && l.back() == ' ') l.pop_back();
    return l;
  };
  EXPECT_EQ(row(1), full + rep(upper, 78) + full) << screen;
  // 1 + 16 + 46 + 16 + 1 fills the 80 columns.
  EXPECT_EQ(row(3), full + blanks(16) + "Quorlantix BBS Zero Byte File Creation Utility" +
                        blanks(16) + full);
  EXPECT_EQ(row(7), full + rep(lower, 78) + full);
  EXPECT_EQ(row(8), "");
  EXPECT_EQ(row(9), "What is the full DRIVE, PATH, and FILENAME of the directory listing to process?");
  EXPECT_EQ(row(11), "[ENTER] aborts at any time.");
  EXPECT_EQ(row(13), "Example:  C:\\WC30\\FILE.LST");
  EXPECT_EQ(row(22), full + blanks(22) + "(555)555-0199 for your first call." + blanks(22) + full);
  EXPECT_EQ(row(24), full + rep(lower, 78) + full);

  // The colours as tmux keeps them: bright cyan boxes, bright white title, yellow prompt.
  const std::string coloured = tmux.capture(true);
  EXPECT_NE(coloured.find("\x1b[96m"), std::string::npos) << coloured;
  EXPECT_NE(coloured.find("\x1b[97m"), std::string::npos);
  EXPECT_NE(coloured.find("\x1b[93m"), std::string::npos);
  EXPECT_EQ(coloured.find("\x1b[5m"), std::string::npos) << "nothing blinks";

  tmux.keys("Enter");
  // An empty answer ends the program on a cleared screen, but for the line that says
  // the run was broken off.
  std::string after;
  const auto end_deadline = std::chrono::steady_clock::now() + default_timeout;
  // Captures at least once after the key, then until the prompt's text is gone or time runs out.
  do {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    after = tmux.capture();
  } while (after.find("Example:") != std::string::npos &&
           std::chrono::steady_clock::now() < end_deadline);
  for (const auto& l : lines_of(after)) {
    if (l.starts_with("zerobyte: aborted at the prompt: nothing was read or made")) continue;
    // `npos` comes back for an empty line as well as for one of blanks only.
    EXPECT_EQ(l.find_first_not_of(' '), std::string::npos) << after;
  }
}

}  // namespace
}  // namespace zb::test
