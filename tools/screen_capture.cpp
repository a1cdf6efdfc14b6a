// screen_capture: runs a program in an 80x25 pseudo-terminal, reads its output through
// libvterm, and prints the screen as it stood once a given text had appeared on it.
//
//   screen_capture --until TEXT [--settle MS] [--timeout S] -- PROGRAM [ARG...]
//
// Output on standard output, one cell a line after a header line:
//   screen ROWS COLS
//   ROW COL CODEPOINT FG BG FLAGS
// FG and BG are "i<index>" for a palette colour or "d" for the terminal's default (the
// program sends no other kind); FLAGS holds b (bold), r (reverse), u (underline) or
// "-". Rows and columns count from 0. scripts/screenshot turns this into a PNG.
//
// The program runs to its end (or is killed at the timeout); its exit status is
// reported on standard error. Exit status: 0 when the text was seen, 1 otherwise,
// 2 on bad usage.

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "support/vt_screen.h"

namespace {

constexpr int kRows = 25;
constexpr int kCols = 80;

using Clock = std::chrono::steady_clock;
using zb::test::ScreenCell;
using zb::test::VtScreen;

std::string colour_text(int index) { return index < 0 ? "d" : "i" + std::to_string(index); }

// The whole screen, one cell a line.
std::string dump(const VtScreen& screen) {
  std::string out = "screen " + std::to_string(kRows) + " " + std::to_string(kCols) + "\n";
  for (int r = 1; r <= kRows; ++r) {
    for (int c = 1; c <= kCols; ++c) {
      const ScreenCell cell = screen.cell(r, c);
      std::string flags;
      if (cell.bold) flags += 'b';
      if (cell.reverse) flags += 'r';
      if (cell.underline) flags += 'u';
      if (flags.empty()) flags = "-";
      out += std::to_string(r - 1) + " " + std::to_string(c - 1) + " " +
             std::to_string(static_cast<std::uint32_t>(cell.ch)) + " " + colour_text(cell.fg) + " " +
             colour_text(cell.bg) + " " + flags + "\n";
    }
  }
  return out;
}

// Answers to the terminal's queries (device attributes and the like) go back.
void reply_to(int fd, std::string_view s) {
  while (!s.empty()) {
    const ssize_t n = write(fd, s.data(), s.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    s.remove_prefix(static_cast<std::size_t>(n));
  }
}

int usage() {
  std::fprintf(stderr,
               "usage: screen_capture --until TEXT [--settle MS] [--timeout S] -- PROGRAM [ARG...]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string until;
  int settle_ms = 200;
  int timeout_s = 30;
  int i = 1;
  for (; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--") {
      ++i;
      break;
    }
    if (i + 1 >= argc) return usage();
    if (a == "--until") {
      until = argv[++i];
    } else if (a == "--settle") {
      settle_ms = std::atoi(argv[++i]);
    } else if (a == "--timeout") {
      timeout_s = std::atoi(argv[++i]);
    } else {
      return usage();
    }
  }
  if (i >= argc || until.empty()) return usage();

  winsize size{};
  size.ws_row = kRows;
  size.ws_col = kCols;
  int master = -1;
  pid_t child = forkpty(&master, nullptr, nullptr, &size);
  if (child < 0) {
    std::perror("screen_capture: forkpty");
    return 1;
  }
  if (child == 0) {
    setenv("TERM", "xterm-256color", 1);
    execvp(argv[i], argv + i);
    std::perror("screen_capture: exec");
    _exit(127);
  }

  VtScreen emulator(kRows, kCols);
  emulator.on_reply([master](std::string_view reply) { reply_to(master, reply); });
  std::optional<std::string> captured;
  std::optional<Clock::time_point> seen_at;
  const auto deadline = Clock::now() + std::chrono::seconds(timeout_s);
  char buf[4096];
  for (;;) {
    auto now = Clock::now();
    if (now >= deadline) break;
    int wait_ms = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count());
    pollfd p{master, POLLIN, 0};
    int ready = poll(&p, 1, std::min(wait_ms, 50));
    if (ready < 0 && errno == EINTR) continue;
    if (ready > 0) {
      ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) break;  // EIO: the program has closed the terminal
      emulator.feed(std::string_view(buf, static_cast<std::size_t>(n)));
    }
    // Keep taking the screen while the text stands, until it has settled: the frame
    // that first shows the text may still be in flight.
    bool settling = !seen_at || Clock::now() - *seen_at < std::chrono::milliseconds(settle_ms);
    if (settling && emulator.contains(until)) {
      if (!seen_at) seen_at = Clock::now();
      captured = dump(emulator);
    }
  }

  // The terminal closes a moment before the process is gone: give it a second.
  int status = 0;
  pid_t done = 0;
  for (int tries = 0; tries < 100 && done == 0; ++tries) {
    done = waitpid(child, &status, WNOHANG);
    if (done == 0) usleep(10000);
  }
  if (done == 0) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    std::fprintf(stderr, "screen_capture: the program was still running after %d s\n", timeout_s);
  } else if (WIFEXITED(status)) {
    std::fprintf(stderr, "screen_capture: the program exited with status %d\n", WEXITSTATUS(status));
  } else if (WIFSIGNALED(status)) {
    std::fprintf(stderr, "screen_capture: the program ended by signal %d\n", WTERMSIG(status));
  }
  close(master);

  if (!captured) {
    std::fprintf(stderr, "screen_capture: \"%s\" never appeared on the screen\n", until.c_str());
    return 1;
  }
  std::fputs(captured->c_str(), stdout);
  return 0;
}
