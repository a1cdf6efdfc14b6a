// pty_drain: runs one command and measures it the way the benchmark needs.
//
//   pty_drain [--pty] [--rate BYTES] [--stdin FILE] [--final NAME] -- PROGRAM [ARG...]
//
// With --pty the program runs in an 80x25 pseudo-terminal (its own session, the
// terminal as standard input, output and error) whose output is read as fast as it
// comes, counted and fed to a terminal emulator, which also answers the program's
// queries as a terminal would. Without it, standard output and error go to /dev/null
// and standard input comes from FILE (default /dev/null).
//
// --rate BYTES: with --pty, the output is taken at no more than BYTES a second, a
// hundredth of a second's worth at a time, as a slow line would carry it; what the
// program writes meanwhile waits in the pseudo-terminal.
//
// --final NAME: with --pty, checks that NAME stands on the screen in the first
// complete frame that shows the success line "successfuly completed", i.e. that the
// last entry was shown before the end.
//
// One line on standard output:
//   wall_ns=N bytes=N frames=N max_fps=N first_frame=N maxrss_kb=N status=N final=yes|no|-
// wall_ns runs from just before fork to the reaping of the program, after the last
// byte was taken; frames counts the synchronized updates (ESC [ ? 2026 h) the program
// sent, and max_fps how many of them began within the busiest second; first_frame is
// the size in bytes of the first of them, which draws the whole screen; maxrss_kb is
// the program's own peak resident set.
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vterm.h>

enum { kRows = 25, kCols = 80 };
static const char kSuccess[] = "successfuly completed";
// Each frame comes as one synchronized update.
static const char kSyncBegin[] = "\x1b[?2026h";
static const char kSyncEnd[] = "\x1b[?2026l";

static int64_t now_ns(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (int64_t)ts.tv_sec * 1000000000 + ts.tv_nsec;
}

static int g_master = -1;

static void sleep_ns(int64_t ns) {
  struct timespec ts = {(time_t)(ns / 1000000000), (long)(ns % 1000000000)};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

// A line of `rate` bytes a second: how many bytes it may carry now, a hundredth of a
// second's worth at most, waiting until at least one byte's time has passed. Time the
// line stood idle is not saved up beyond that hundredth.
static size_t line_allows(int64_t rate, size_t most) {
  static int64_t last = 0;
  static double credit = 0;
  const double burst = rate / 100.0 > 1 ? rate / 100.0 : 1;
  for (;;) {
    const int64_t t = now_ns();
    if (last != 0) credit += (double)(t - last) * rate / 1e9;
    last = t;
    if (credit > burst) credit = burst;
    if (credit >= 1) break;
    sleep_ns((int64_t)((1 - credit) * 1e9 / rate) + 1);
  }
  size_t n = (size_t)credit;
  if (n > most) n = most;
  credit -= (double)n;
  return n;
}

// The emulator's answers (device attributes, cursor position) go back to the program.
static void reply(const char* s, size_t len, void* user) {
  (void)user;
  while (len > 0) {
    ssize_t n = write(g_master, s, len);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    s += n;
    len -= (size_t)n;
  }
}

// The screen as plain text, rows joined by newlines (non-ASCII shown as '?').
static void screen_text(VTermScreen* screen, char* out) {
  char* p = out;
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kCols; ++c) {
      VTermScreenCell cell;
      VTermPos pos = {r, c};
      char ch = ' ';
      if (vterm_screen_get_cell(screen, pos, &cell) && cell.chars[0] != 0)
        ch = cell.chars[0] < 0x80 ? (char)cell.chars[0] : '?';
      *p++ = ch;
    }
    *p++ = '\n';
  }
  *p = '\0';
}

int main(int argc, char** argv) {
  int use_pty = 0;
  const char* stdin_file = "/dev/null";
  const char* final_name = NULL;
  long long rate = 0;
  int i = 1;
  for (; i < argc; ++i) {
    if (strcmp(argv[i], "--pty") == 0) {
      use_pty = 1;
    } else if (strcmp(argv[i], "--stdin") == 0 && i + 1 < argc) {
      stdin_file = argv[++i];
    } else if (strcmp(argv[i], "--rate") == 0 && i + 1 < argc) {
      rate = atoll(argv[++i]);
    } else if (strcmp(argv[i], "--final") == 0 && i + 1 < argc) {
      final_name = argv[++i];
    } else if (strcmp(argv[i], "--") == 0) {
      ++i;
      break;
    } else {
      i = argc;
    }
  }
  if (i >= argc) {
    fprintf(stderr, "usage: pty_drain [--pty] [--rate BYTES] [--stdin FILE] [--final NAME] -- PROGRAM [ARG...]\n");
    return 2;
  }
  char** cmd = argv + i;

  int slave = -1;
  if (use_pty) {
    struct winsize ws = {.ws_row = kRows, .ws_col = kCols};
    if (openpty(&g_master, &slave, NULL, NULL, &ws) != 0) {
      perror("openpty");
      return 1;
    }
    fcntl(g_master, F_SETFD, FD_CLOEXEC);
  }
  int in_fd = -1, null_fd = -1;
  if (!use_pty) {
    in_fd = open(stdin_file, O_RDONLY | O_CLOEXEC);
    null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (in_fd < 0 || null_fd < 0) {
      perror(stdin_file);
      return 1;
    }
  }

  const int64_t start = now_ns();
  pid_t pid = fork();
  if (pid < 0) {
    perror("fork");
    return 1;
  }
  if (pid == 0) {
    if (use_pty) {
      setsid();
      ioctl(slave, TIOCSCTTY, 0);
      dup2(slave, 0);
      dup2(slave, 1);
      dup2(slave, 2);
      if (slave > 2) close(slave);
    } else {
      dup2(in_fd, 0);
      dup2(null_fd, 1);
      dup2(null_fd, 2);
    }
    execvp(cmd[0], cmd);
    _exit(127);
  }

  uint64_t bytes = 0, frames = 0, first_frame = 0, first_begin = 0;
  int max_fps = 0;
  const char* final_seen = "-";
  if (use_pty) {
    close(slave);
    VTerm* vt = vterm_new(kRows, kCols);
    vterm_set_utf8(vt, 1);
    vterm_output_set_callback(vt, reply, NULL);
    VTermScreen* screen = vterm_obtain_screen(vt);
    vterm_screen_enable_altscreen(screen, 1);
    vterm_screen_reset(screen, 1);
    static char buf[1 << 16];
    static char text[kRows * (kCols + 1) + 1];
    size_t begin_at = 0, end_at = 0;  // how much of each marker has been matched
    int64_t* starts = NULL;          // when each frame began
    size_t cap = 0;
    int checked = final_name == NULL;
    if (final_name) final_seen = "no";
    for (;;) {
      ssize_t n = read(g_master, buf, rate > 0 ? line_allows(rate, sizeof buf) : sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;  // EIO: every copy of the terminal's slave side is closed
      const int64_t t = now_ns();
      bytes += (uint64_t)n;
      size_t fed = 0;
      for (size_t k = 0; k < (size_t)n; ++k) {
        const char c = buf[k];
        begin_at = c == kSyncBegin[begin_at] ? begin_at + 1 : (c == kSyncBegin[0] ? 1 : 0);
        end_at = c == kSyncEnd[end_at] ? end_at + 1 : (c == kSyncEnd[0] ? 1 : 0);
        if (begin_at == sizeof kSyncBegin - 1) {
          begin_at = 0;
          if (frames == cap) {
            cap = cap ? 2 * cap : 1024;
            starts = realloc(starts, cap * sizeof *starts);
            if (!starts) return 1;
          }
          starts[frames++] = t;
          if (frames == 1) first_begin = bytes - (uint64_t)n + k + 1 - (sizeof kSyncBegin - 1);
        }
        if (end_at == sizeof kSyncEnd - 1) {
          end_at = 0;
          if (frames == 1 && first_frame == 0) first_frame = bytes - (uint64_t)n + k + 1 - first_begin;
          // A frame is complete: look at the screen as a person would see it now.
          vterm_input_write(vt, buf + fed, k + 1 - fed);
          fed = k + 1;
          if (!checked) {
            screen_text(screen, text);
            if (strstr(text, kSuccess)) {
              checked = 1;
              final_seen = strstr(text, final_name) ? "yes" : "no";
            }
          }
        }
      }
      vterm_input_write(vt, buf + fed, (size_t)n - fed);
    }
    // The busiest second.
    size_t lo = 0;
    for (size_t hi = 0; hi < frames; ++hi) {
      while (starts[hi] - starts[lo] >= 1000000000) ++lo;
      if ((int)(hi - lo + 1) > max_fps) max_fps = (int)(hi - lo + 1);
    }
    free(starts);
    vterm_free(vt);
  }
  int status = 0;
  struct rusage ru;
  while (wait4(pid, &status, 0, &ru) < 0 && errno == EINTR) {
  }
  const int64_t wall = now_ns() - start;
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  printf("wall_ns=%lld bytes=%llu frames=%llu max_fps=%d first_frame=%llu maxrss_kb=%ld "
         "status=%d final=%s\n",
         (long long)wall, (unsigned long long)bytes, (unsigned long long)frames, max_fps,
         (unsigned long long)first_frame, ru.ru_maxrss, code, final_seen);
  return 0;
}
