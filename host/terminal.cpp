#include "host/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "host/real_clock.h"

namespace zb {

namespace {

bool is_linux_console() {
  const char* term = std::getenv("TERM");
  return term && std::strncmp(term, "linux", 5) == 0;
}

// What the signal handlers need, kept where an async-signal-safe handler can reach it.
// Written only with the handled signals blocked.
struct SignalState {
  volatile sig_atomic_t active = 0;
  int out_fd = -1;
  int in_fd = -1;
  bool in_other = false;
  termios out_saved{};
  termios in_saved{};
  termios out_raw{};
  termios in_raw{};
  char teardown[2048] = {};
  std::size_t teardown_len = 0;
  int wake_fd = -1;
};
SignalState g_signal;
volatile sig_atomic_t g_resized = 0;
// Set after the program was stopped and continued: the terminal's modes and contents
// may have been changed meanwhile (by the shell), so both are set up anew.
volatile sig_atomic_t g_continued = 0;
Terminal* g_started = nullptr;

// Signals after which the terminal is given back before the default action ends the
// program: the ends from outside, and the crashes.
// (SIGPIPE is ignored from the start: a closed standard output ends nothing.)
constexpr int ending_signals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGSEGV,
                                  SIGABRT, SIGBUS, SIGFPE, SIGILL};
struct sigaction g_previous[std::size(ending_signals)];
struct sigaction g_previous_winch;
struct sigaction g_previous_tstp;
struct sigaction g_previous_cont;
bool g_handlers_installed = false;

// A crash from a stack overflow still needs a stack for its handler.
alignas(16) char g_alt_stack[64 * 1024];

// The handlers' own calls go to the kernel directly (see sys_calls.h).
void write_all_raw(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w > 0) {
      p += w;
      n -= static_cast<std::size_t>(w);
    } else if (w < 0 && errno == EINTR) {
      continue;
    } else {
      return;
    }
  }
}

bool terminal_alive(int fd) {
  pollfd p{fd, POLLOUT, 0};
  if (poll(&p, 1, 0) < 0) return false;
  return (p.revents & (POLLHUP | POLLERR | POLLNVAL)) == 0;
}

void on_ending_signal(int sig) {
  const int saved_errno = errno;
  if (g_signal.active) {
    g_signal.active = 0;
    // After a hang-up the terminal is gone: nothing is written to it.
    if (terminal_alive(g_signal.out_fd)) {
      if (sig != SIGHUP) write_all_raw(g_signal.out_fd, g_signal.teardown, g_signal.teardown_len);
      tcsetattr(g_signal.out_fd, TCSAFLUSH, &g_signal.out_saved);
      if (g_signal.in_other) tcsetattr(g_signal.in_fd, TCSAFLUSH, &g_signal.in_saved);
    }
  }
  // The default action, as if no handler had been there: the program ends by the
  // signal (a crash signal re-raises when the faulting instruction runs again).
  signal(sig, SIG_DFL);
  raise(sig);
  errno = saved_errno;
}

// Wakes a key reader waiting in poll() on wake_fd(), whichever thread took the signal.
void wake_main() {
  if (g_signal.wake_fd >= 0) {
    const char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(g_signal.wake_fd, &byte, 1);
  }
}

void on_winch(int) {
  const int saved_errno = errno;
  g_resized = 1;
  wake_main();
  errno = saved_errno;
}

void take_terminal_again() {
  if (!g_signal.active) return;
  tcsetattr(g_signal.out_fd, TCSANOW, &g_signal.out_raw);
  if (g_signal.in_other) tcsetattr(g_signal.in_fd, TCSANOW, &g_signal.in_raw);
  g_continued = 1;
  wake_main();
}

// A stop from outside (the keys cannot send it in raw mode): the terminal is given
// back while the program is stopped, and taken again when it continues.
void on_stop_signal(int) {
  const int saved_errno = errno;
  if (g_signal.active && terminal_alive(g_signal.out_fd)) {
    write_all_raw(g_signal.out_fd, g_signal.teardown, g_signal.teardown_len);
    tcsetattr(g_signal.out_fd, TCSAFLUSH, &g_signal.out_saved);
    if (g_signal.in_other) tcsetattr(g_signal.in_fd, TCSAFLUSH, &g_signal.in_saved);
  }
  raise(SIGSTOP);
  // Running again.
  take_terminal_again();
  errno = saved_errno;
}

// Continued after a stop that did not pass through on_stop_signal (SIGSTOP).
void on_continue(int) {
  const int saved_errno = errno;
  take_terminal_again();
  errno = saved_errno;
}

void restore_at_exit() {
  if (g_started) g_started->restore();
}

sigset_t handled_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : ending_signals) sigaddset(&set, sig);
  sigaddset(&set, SIGWINCH);
  sigaddset(&set, SIGTSTP);
  sigaddset(&set, SIGCONT);
  return set;
}

// Blocks the handled signals for the life of the object.
class SignalsBlocked {
 public:
  SignalsBlocked() {
    const sigset_t set = handled_signals();
    pthread_sigmask(SIG_BLOCK, &set, &old_);
  }
  ~SignalsBlocked() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

 private:
  sigset_t old_;
};

}  // namespace

Terminal::Terminal(SysCalls& sys) : sys_(sys), renderer_(is_linux_console()) {
  if (sys_.isatty(STDOUT_FILENO)) {
    out_fd_ = STDOUT_FILENO;
    out_is_stdout_ = true;
  } else {
    out_fd_ = sys_.openat(AT_FDCWD, "/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    owns_out_fd_ = out_fd_ >= 0;
  }
  if (sys_.isatty(STDIN_FILENO)) {
    in_fd_ = STDIN_FILENO;
    struct stat in_st {}, out_st {};
    if (out_fd_ >= 0 && sys_.fstat(in_fd_, &in_st) == 0 && sys_.fstat(out_fd_, &out_st) == 0) {
      in_is_other_tty_ = in_st.st_rdev != out_st.st_rdev;
    }
  }
}

Terminal::~Terminal() {
  restore();
  if (owns_out_fd_) sys_.close(out_fd_);
  if (wake_read_fd_ >= 0) sys_.close(wake_read_fd_);
  if (wake_write_fd_ >= 0) sys_.close(wake_write_fd_);
}

bool Terminal::input_is_console() const {
  if (in_fd_ < 0 || out_fd_ < 0) return false;
  if (!in_is_other_tty_) return true;
  // /dev/tty has a device of its own, so two terminals that are both this session's
  // controlling terminal count as one.
  const pid_t session = sys_.getsid();
  return sys_.tcgetsid(in_fd_) == session && sys_.tcgetsid(out_fd_) == session;
}

TerminalSize Terminal::query_size() const {
  winsize ws{};
  if (sys_.window_size(out_fd_, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    return {ws.ws_row, ws.ws_col};
  }
  return {};
}

void Terminal::start() {
  if (started_ || out_fd_ < 0 || g_started) return;
  if (sys_.tcgetattr(out_fd_, &out_saved_) != 0) return;
  if (in_is_other_tty_ && sys_.tcgetattr(in_fd_, &in_saved_) != 0) in_is_other_tty_ = false;

  auto make_raw = [](termios t) {
    t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                        ICRNL | IXON | IXOFF);
    // The renderer sends CR and LF itself, so the output is not post-processed.
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    t.c_cflag |= CS8;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    return t;
  };

  int pipe_fds[2];
  if (sys_.pipe2(pipe_fds, O_NONBLOCK | O_CLOEXEC) == 0) {
    wake_read_fd_ = pipe_fds[0];
    wake_write_fd_ = pipe_fds[1];
  }

  {
    SignalsBlocked blocked;
    g_signal.out_fd = out_fd_;
    g_signal.in_fd = in_fd_;
    g_signal.in_other = in_is_other_tty_;
    g_signal.out_saved = out_saved_;
    g_signal.in_saved = in_saved_;
    g_signal.wake_fd = wake_write_fd_;
    started_ = true;
    g_started = this;
    update_signal_teardown();
    g_signal.active = 1;

    if (!g_handlers_installed) {
      stack_t ss{};
      ss.ss_sp = g_alt_stack;
      ss.ss_size = sizeof g_alt_stack;
      sigaltstack(&ss, nullptr);
      for (std::size_t i = 0; i < std::size(ending_signals); ++i) {
        struct sigaction sa {};
        sa.sa_handler = on_ending_signal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_ONSTACK | SA_RESTART;
        sigaction(ending_signals[i], nullptr, &g_previous[i]);
        // A signal the program was started to ignore (nohup) stays ignored.
        if (g_previous[i].sa_handler == SIG_IGN) continue;
        sigaction(ending_signals[i], &sa, nullptr);
      }
      struct sigaction sa {};
      sa.sa_handler = on_winch;
      sigemptyset(&sa.sa_mask);
      // Other system calls carry on; a waiting poll() still wakes (EINTR, or the pipe
      // when another thread took the signal).
      sa.sa_flags = SA_RESTART;
      sigaction(SIGWINCH, &sa, &g_previous_winch);
      sa.sa_handler = on_continue;
      sigaction(SIGCONT, &sa, &g_previous_cont);
      sigaction(SIGTSTP, nullptr, &g_previous_tstp);
      if (g_previous_tstp.sa_handler != SIG_IGN) {
        sa.sa_handler = on_stop_signal;
        sigaction(SIGTSTP, &sa, nullptr);
      }
      g_handlers_installed = true;
      static const bool at_exit_registered = std::atexit(restore_at_exit) == 0;
      (void)at_exit_registered;
    }
  }

  // TCSANOW: keys typed before the start stay for the key reader.
  const termios raw = make_raw(out_saved_);
  const termios raw_in = make_raw(in_saved_);
  {
    SignalsBlocked blocked;
    g_signal.out_raw = raw;
    g_signal.in_raw = raw_in;
  }
  sys_.tcsetattr(out_fd_, TCSANOW, &raw);
  if (in_is_other_tty_) sys_.tcsetattr(in_fd_, TCSANOW, &raw_in);
  renderer_.resize(query_size());
  g_resized = 0;
  send(setups_);
}

void Terminal::update_signal_teardown() {
  // The end after a signal: a cut frame finished, then the restore of a normal end
  // without cursor placement (the model may be half-changed), then the added modes.
  std::string bytes;
  bytes += esc::sync_end;
  bytes += esc::region_reset;
  if (renderer_.drawn()) {
    // Below the picture, so a shell prompt does not land inside it.
    const int last = std::min(renderer_.size().rows, screen_rows);
    bytes += esc::cursor_position(last, 1) + "\r\n";
  }
  bytes += esc::attr_reset;
  bytes += is_linux_console() ? esc::linux_shape_default : esc::shape_default;
  bytes += esc::cursor_show;
  bytes += teardowns_;
  const std::size_t n = std::min(bytes.size(), sizeof g_signal.teardown);
  SignalsBlocked blocked;
  std::memcpy(g_signal.teardown, bytes.data(), n);
  g_signal.teardown_len = n;
}

void Terminal::add_modes(std::string_view setup, std::string_view teardown) {
  setups_ += setup;
  teardowns_.insert(0, teardown);
  if (started_ && !restored_) {
    send(setup);
    update_signal_teardown();
  }
}

void Terminal::send(std::string_view bytes) {
  if (dead_ || out_fd_ < 0) return;
  const char* p = bytes.data();
  std::size_t n = bytes.size();
  while (n > 0) {
    const ssize_t w = sys_.write(out_fd_, p, n);
    if (w > 0) {
      p += w;
      n -= static_cast<std::size_t>(w);
    } else if (w < 0 && errno == EAGAIN) {
      pollfd pf{out_fd_, POLLOUT, 0};
      sys_.poll(&pf, 1, 100);
    } else {
      dead_ = true;  // the terminal has gone; the model goes on without it
      return;
    }
  }
}

void Terminal::check_resize() {
  if (!g_resized && !g_continued) return;
  g_resized = 0;
  if (g_continued) {
    g_continued = 0;
    // The modes the stop gave back are set again, the picture drawn again.
    send(setups_);
  }
  if (wake_read_fd_ >= 0) {
    char drain[64];
    while (sys_.read(wake_read_fd_, drain, sizeof drain) > 0) {
    }
  }
  // Without the alternate screen a terminal may reflow what it shows: draw it all anew.
  renderer_.resize(query_size());
  pending_ = true;
}

void Terminal::draw(const TextScreen& screen) {
  const bool was_drawn = renderer_.drawn();
  send(renderer_.frame(screen));
  drawn_generation_ = screen.generation();
  pending_ = false;
  last_frame_ = coarse_monotonic();
  if (renderer_.drawn() != was_drawn) update_signal_teardown();
}

void Terminal::service() {
  if (!started_ || restored_) return;
  check_resize();
  if (pending_ && last_screen_) draw(*last_screen_);
}

void Terminal::present(const TextScreen& screen, bool urgent) {
  if (!started_ || restored_) return;
  last_screen_ = &screen;
  check_resize();
  if (!pending_ && screen.generation() == drawn_generation_) return;
  if (!urgent) {
    // Asked at every non-urgent change: a tick is fine enough to space frames 16 ms apart.
    if (coarse_monotonic() - last_frame_ < frame_interval) {
      pending_ = true;
      return;
    }
  }
  draw(screen);
}

void Terminal::bell() {
  if (!started_ || restored_) return;
  if (last_screen_) present(*last_screen_, true);
  send(esc::bell);
}

void Terminal::write_plain(std::string_view text) {
  if (!started_ || restored_ || !last_screen_) return;
  present(*last_screen_, true);
  send(renderer_.plain(*last_screen_, text));
}

void Terminal::restore() {
  if (!started_ || restored_) return;
  if (last_screen_ && (pending_ || last_screen_->generation() != drawn_generation_)) {
    draw(*last_screen_);
  }
  {
    SignalsBlocked blocked;
    g_signal.active = 0;
  }
  restored_ = true;
  static const TextScreen untouched;
  std::string bytes = renderer_.restore(last_screen_ ? *last_screen_ : untouched);
  bytes += teardowns_;
  pollfd p{out_fd_, POLLOUT, 0};
  if (sys_.poll(&p, 1, 0) < 0 || (p.revents & (POLLHUP | POLLERR | POLLNVAL))) dead_ = true;
  send(bytes);
  if (!dead_) {
    sys_.tcsetattr(out_fd_, TCSAFLUSH, &out_saved_);
    if (in_is_other_tty_) sys_.tcsetattr(in_fd_, TCSAFLUSH, &in_saved_);
  }
  if (g_handlers_installed) {
    for (std::size_t i = 0; i < std::size(ending_signals); ++i) {
      sigaction(ending_signals[i], &g_previous[i], nullptr);
    }
    sigaction(SIGWINCH, &g_previous_winch, nullptr);
    sigaction(SIGTSTP, &g_previous_tstp, nullptr);
    sigaction(SIGCONT, &g_previous_cont, nullptr);
    g_handlers_installed = false;
  }
  g_started = nullptr;
}

}  // namespace zb
