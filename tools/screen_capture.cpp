// screen_capture: runs a program in an 80x25 pseudo-terminal, reads its output through
// libvterm, and prints the screen as it stood once a given text had appeared on it.
//
//   screen_capture --until TEXT [--settle MS] [--timeout S] -- PROGRAM [ARG...]
//
// Output on standard output, one cell a line after a header line:
//   screen ROWS COLS
//   ROW COL CODEPOINT FG BG FLAGS
// FG and BG are "i<index>" for an indexed colour, "d" for the terminal's default, or
// "#rrggbb"; FLAGS holds b (bold), r (reverse), u (underline) or "-". Rows and
// columns count from 0. scripts/screenshot turns this into a PNG.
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

extern "C" {
#include <vterm.h>
}

namespace {

constexpr int kRows = 25;
constexpr int kCols = 80;

using Clock = std::chrono::steady_clock;

void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string colour_text(const VTermColor& c, bool background) {
  if (background ? VTERM_COLOR_IS_DEFAULT_BG(&c) : VTERM_COLOR_IS_DEFAULT_FG(&c)) return "d";
  if (VTERM_COLOR_IS_INDEXED(&c)) return "i" + std::to_string(c.indexed.idx);
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x", c.rgb.red, c.rgb.green, c.rgb.blue);
  return buf;
}

class Emulator {
 public:
  explicit Emulator(int reply_fd) : vt_(vterm_new(kRows, kCols)), reply_fd_(reply_fd) {
    vterm_set_utf8(vt_, 1);
    // Answers to the terminal's queries (device attributes and the like) go back.
    vterm_output_set_callback(vt_, &Emulator::reply, this);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_reset(screen_, 1);
  }
  ~Emulator() { vterm_free(vt_); }
  Emulator(const Emulator&) = delete;
  Emulator& operator=(const Emulator&) = delete;

  void feed(const char* bytes, std::size_t n) { vterm_input_write(vt_, bytes, n); }

  bool contains(const std::string& text) const {
    for (int r = 0; r < kRows; ++r) {
      if (row_text(r).find(text) != std::string::npos) return true;
    }
    return false;
  }

  std::string dump() const {
    std::string out = "screen " + std::to_string(kRows) + " " + std::to_string(kCols) + "\n";
    for (int r = 0; r < kRows; ++r) {
      for (int c = 0; c < kCols; ++c) {
        VTermScreenCell cell{};
        vterm_screen_get_cell(screen_, VTermPos{r, c}, &cell);
        std::string flags;
        if (cell.attrs.bold) flags += 'b';
        if (cell.attrs.reverse) flags += 'r';
        if (cell.attrs.underline) flags += 'u';
        if (flags.empty()) flags = "-";
        out += std::to_string(r) + " " + std::to_string(c) + " " +
               std::to_string(cell.chars[0] ? cell.chars[0] : 0x20) + " " +
               colour_text(cell.fg, false) + " " + colour_text(cell.bg, true) + " " + flags + "\n";
      }
    }
    return out;
  }

 private:
  std::string row_text(int r) const {
    std::string text;
    for (int c = 0; c < kCols; ++c) {
      VTermScreenCell cell{};
      vterm_screen_get_cell(screen_, VTermPos{r, c}, &cell);
      append_utf8(text, cell.chars[0] ? cell.chars[0] : 0x20);
    }
    return text;
  }

  static void reply(const char* s, std::size_t len, void* user) {
    auto* self = static_cast<Emulator*>(user);
    while (len > 0) {
      ssize_t n = write(self->reply_fd_, s, len);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      s += n;
      len -= static_cast<std::size_t>(n);
    }
  }

  VTerm* vt_;
  VTermScreen* screen_;
  int reply_fd_;
};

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

  Emulator emulator(master);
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
      emulator.feed(buf, static_cast<std::size_t>(n));
    }
    // Keep taking the screen while the text stands, until it has settled: the frame
    // that first shows the text may still be in flight.
    bool settling = !seen_at || Clock::now() - *seen_at < std::chrono::milliseconds(settle_ms);
    if (settling && emulator.contains(until)) {
      if (!seen_at) seen_at = Clock::now();
      captured = emulator.dump();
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
