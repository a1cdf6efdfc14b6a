#include "host/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace zb {

namespace {

using Steady = std::chrono::steady_clock;

TerminalKind kind_of_environment() {
  return terminal_kind(std::getenv("TERM"), std::getenv("LC_ALL"), std::getenv("LC_CTYPE"),
                       std::getenv("LANG"));
}

RenderStyle style_for(const TerminalKind& kind) {
  RenderStyle style;
  style.linux_console = kind.type == TerminalType::linux_console;
  style.colours = kind.type != TerminalType::vt;
  style.glyphs = glyphs_for(kind);
  return style;
}

// What the signal handlers need, kept where an async-signal-safe handler can reach it.
// The teardown and the completion are written only by whoever holds g_writing.
struct SignalState {
  volatile sig_atomic_t active = 0;
  int out_fd = -1;
  bool out_nonblocking = false;
  int in_fd = -1;
  bool in_other = false;
  termios out_saved{};
  termios in_saved{};
  termios out_raw{};
  termios in_raw{};
  char teardown[2048] = {};
  std::size_t teardown_len = 0;
  // The rest of an escape sequence or character that the last write cut in two.
  char completion[64] = {};
  std::size_t completion_len = 0;
  int wake_fd = -1;
};
SignalState g_signal;
// Held by the screen's thread for each write to the terminal, and by a signal handler
// that writes to it: the handler then owns the terminal, for good when the program ends.
std::atomic_flag g_writing = ATOMIC_FLAG_INIT;
// Set by the handlers on the session's thread, read by the screen's thread; lock-free,
// so safe in a handler.
std::atomic<bool> g_resized = false;
// Set after the program was stopped and continued: the terminal's modes and contents
// may have been changed meanwhile (by the shell), so both are set up anew.
std::atomic<bool> g_continued = false;
static_assert(std::atomic<bool>::is_always_lock_free, "a handler sets them");
Terminal* g_started = nullptr;

// Signals after which the terminal is given back before the default action ends the
// program: the ends from outside, and the crashes. (SIGPIPE is ignored from the start:
// a closed standard output ends nothing.)
constexpr int ending_signals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGSEGV,
                                  SIGABRT, SIGBUS, SIGFPE, SIGILL};
struct sigaction g_previous[std::size(ending_signals)];
struct sigaction g_previous_winch;
struct sigaction g_previous_tstp;
struct sigaction g_previous_cont;
bool g_handlers_installed = false;

// A crash from a stack overflow still needs a stack for its handler.
alignas(16) char g_alt_stack[64 * 1024];

void pause_briefly(long ns) {
  timespec t{0, ns};
  nanosleep(&t, nullptr);
}

// For a handler: the terminal's writes, taken from the screen's thread, which holds
// them for one write at a time. False after about a tenth of a second: a thread stuck
// in a write that blocks (a terminal that could not be opened anew without blocking).
bool take_writes_in_handler() {
  for (int i = 0; i < 200; ++i) {
    if (!g_writing.test_and_set(std::memory_order_acquire)) return true;
    pause_briefly(500'000);
  }
  return false;
}

// The handlers' own calls go to the kernel directly (see sys_calls.h). Never blocks:
// at EAGAIN (no room), EIO (the terminal has gone) or any other error it gives up.
bool write_raw(const char* p, std::size_t n) {
  const int fd = g_signal.out_fd;
  while (n > 0) {
    if (!g_signal.out_nonblocking) {
      pollfd room{fd, POLLOUT, 0};
      if (poll(&room, 1, 0) != 1 || (room.revents & POLLOUT) == 0) return false;
    }
    const ssize_t w = ::write(fd, p, n);
    if (w > 0) {
      p += w;
      n -= static_cast<std::size_t>(w);
    } else if (w < 0 && errno == EINTR) {
      continue;
    } else {
      return false;
    }
  }
  return true;
}

// The terminal's modes as they were found, without waiting for the output to drain;
// what was typed meanwhile (answers included) is dropped.
void give_back_modes() {
  tcsetattr(g_signal.out_fd, TCSANOW, &g_signal.out_saved);
  tcflush(g_signal.out_fd, TCIFLUSH);
  if (g_signal.in_other) {
    tcsetattr(g_signal.in_fd, TCSANOW, &g_signal.in_saved);
    tcflush(g_signal.in_fd, TCIFLUSH);
  }
}

// The end of a cut sequence first, so that the teardown is read as what it is.
void write_teardown() {
  if (write_raw(g_signal.completion, g_signal.completion_len)) {
    g_signal.completion_len = 0;
    write_raw(g_signal.teardown, g_signal.teardown_len);
  }
}

void on_ending_signal(int sig) {
  const int saved_errno = errno;
  if (g_signal.active) {
    g_signal.active = 0;
    // The writes stay taken: the program ends here. A terminal that has really gone
    // (a hang-up) fails the first write at once, and costs nothing.
    if (take_writes_in_handler()) write_teardown();
    give_back_modes();
  }
  // The default action, as if no handler had been there: the program ends by the
  // signal (a crash signal re-raises when the faulting instruction runs again).
  signal(sig, SIG_DFL);
  raise(sig);
  errno = saved_errno;
}

// Wakes the screen's thread, whichever thread took the signal.
void wake_screen() {
  if (g_signal.wake_fd >= 0) {
    const char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(g_signal.wake_fd, &byte, 1);
  }
}

void on_winch(int) {
  const int saved_errno = errno;
  g_resized = true;
  wake_screen();
  errno = saved_errno;
}

void take_terminal_again() {
  if (!g_signal.active) return;
  tcsetattr(g_signal.out_fd, TCSANOW, &g_signal.out_raw);
  if (g_signal.in_other) tcsetattr(g_signal.in_fd, TCSANOW, &g_signal.in_raw);
  g_continued = true;
  wake_screen();
}

// A stop from outside (the keys cannot send it in raw mode): the terminal is given
// back while the program is stopped, and taken again when it continues. The screen's
// thread writes nothing meanwhile, and drops what it had left of its frame.
void on_stop_signal(int) {
  const int saved_errno = errno;
  bool took = false;
  if (g_signal.active) {
    took = take_writes_in_handler();
    if (took) write_teardown();
    give_back_modes();
  }
  raise(SIGSTOP);
  // Running again.
  take_terminal_again();
  if (took) g_writing.clear(std::memory_order_release);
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

// Blocks the handled signals for the life of the object, on the calling thread.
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

// The terminal's writes for the screen's thread: a handler holds them only while the
// program is stopped or ending.
class WritesTaken {
 public:
  WritesTaken() {
    while (g_writing.test_and_set(std::memory_order_acquire)) pause_briefly(1'000'000);
  }
  ~WritesTaken() { g_writing.clear(std::memory_order_release); }
  WritesTaken(const WritesTaken&) = delete;
  WritesTaken& operator=(const WritesTaken&) = delete;
};

int ms_until(Steady::time_point t) {
  if (t == Steady::time_point::max()) return -1;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(t - Steady::now()).count();
  return left < 0 ? 0 : static_cast<int>(std::min<long long>(left, 60'000));
}

// Without its wake pipe (no descriptor was left for it) the screen's thread looks
// this often whether there is anything to do.
constexpr int unwoken_look_ms = 10;

}  // namespace

Terminal::Terminal(SysCalls& sys)
    : sys_(sys), kind_(kind_of_environment()), renderer_(style_for(kind_)) {
  // The screen's own open file of the terminal, made without blocking: the standard
  // descriptors share theirs with the shell, whose flags it must not change.
  bool readable = false;
  auto open_anew = [this, &readable](const char* path) {
    int fd = sys_.openat(AT_FDCWD, path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    readable = fd >= 0;
    if (fd < 0) fd = sys_.openat(AT_FDCWD, path, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    return fd;
  };
  if (sys_.isatty(STDOUT_FILENO)) {
    out_is_stdout_ = true;
    const int fd = open_anew("/proc/self/fd/1");
    struct stat mine {}, theirs {};
    if (fd >= 0 && sys_.isatty(fd) && sys_.fstat(fd, &mine) == 0 &&
        sys_.fstat(STDOUT_FILENO, &theirs) == 0 && mine.st_rdev == theirs.st_rdev) {
      out_fd_ = fd;
      owns_out_fd_ = true;
      out_nonblocking_ = true;
      out_readable_ = readable;
    } else {
      // Standard output itself: its writes may block the screen's thread, never the work.
      if (fd >= 0) sys_.close(fd);
      out_fd_ = STDOUT_FILENO;
    }
  } else {
    out_fd_ = open_anew("/dev/tty");
    owns_out_fd_ = out_fd_ >= 0;
    out_nonblocking_ = owns_out_fd_;
    out_readable_ = owns_out_fd_ && readable;
  }
  dumb_ = out_fd_ >= 0 && kind_.type == TerminalType::dumb;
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
  own_keys_.reset();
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

void Terminal::share_input(TerminalKeys* keys) { answers_from_ = keys; }

TerminalSize Terminal::query_size() const {
  winsize ws{};
  if (sys_.window_size(out_fd_, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    return {ws.ws_row, ws.ws_col};
  }
  return {};
}

void Terminal::add_modes(std::string_view setup, std::string_view teardown) {
  if (dumb_) return;  // no escape sequence at all
  setups_ += setup;
  teardowns_.insert(0, teardown);
}

void Terminal::start() {
  if (started_ || out_fd_ < 0 || g_started) return;
  if (sys_.tcgetattr(out_fd_, &out_saved_) != 0) return;
  if (in_is_other_tty_ && sys_.tcgetattr(in_fd_, &in_saved_) != 0) in_is_other_tty_ = false;

  const bool dumb = dumb_;
  auto make_raw = [dumb](termios t) {
    const tcflag_t echo = t.c_lflag & ECHO;
    t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                        ICRNL | IXON | IXOFF);
    // The renderer sends CR and LF itself, so the output is not post-processed.
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    t.c_cflag |= CS8;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    if (dumb) {
      // A dumb terminal shows what is typed only if the terminal echoes it, as it did;
      // an editor's buffer sends its line with LF, taken as Enter.
      t.c_lflag |= echo;
      t.c_iflag |= INLCR;
    }
    return t;
  };

  int pipe_fds[2];
  if (sys_.pipe2(pipe_fds, O_NONBLOCK | O_CLOEXEC) == 0) {
    wake_read_fd_ = pipe_fds[0];
    wake_write_fd_ = pipe_fds[1];
  }
  // The answers come among the keys when they are read from this terminal; otherwise
  // the screen reads them itself from its own open file, if it may read it.
  if (!answers_from_ && out_readable_ && !dumb_) {
    own_keys_ = std::make_unique<TerminalKeys>(out_fd_, own_keys_clock_, escape_wait, sys_);
    answers_from_ = own_keys_.get();
  }
  if (answers_from_) answers_from_->set_answer_handler([this] { on_answer(); });

  {
    SignalsBlocked blocked;
    g_signal.out_fd = out_fd_;
    g_signal.out_nonblocking = out_nonblocking_;
    g_signal.in_fd = in_fd_;
    g_signal.in_other = in_is_other_tty_;
    g_signal.out_saved = out_saved_;
    g_signal.in_saved = in_saved_;
    g_signal.wake_fd = wake_write_fd_;
    g_signal.completion_len = 0;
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
      // Other system calls carry on; the screen's thread wakes by its pipe.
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
  g_resized = false;
  g_continued = false;
  // The first question: a terminal that answers it soon is asked after every frame.
  started_at_ = Steady::now();
  std::string setup = setups_;
  if (answers_from_ && !dumb_) {
    setup += esc::device_attributes;
    questions_ = 1;
  } else {
    silent_ = true;
  }
  send_now(setup);
  if (dumb_) return;  // the account is written as the lines are finished
  try {
    thread_ = start_quiet_thread([this] { screen_thread(); });
  } catch (const std::system_error&) {
    // No thread to draw with: the model goes on alone, and the end draws it.
  }
}

void Terminal::update_signal_teardown() {
  // The end after a signal: a cut frame finished, then the restore of a normal end
  // without cursor placement (the model may be half-changed), then the added modes.
  // Nothing for a dumb terminal, which has been sent no sequence.
  std::string bytes;
  if (dumb_) {
    SignalsBlocked blocked;
    WritesTaken taken;
    g_signal.teardown_len = 0;
    return;
  }
  bytes += esc::sync_end;
  bytes += esc::region_reset;
  if (renderer_.drawn()) {
    // Below the picture, so a shell prompt does not land inside it.
    const int last = std::min(renderer_.size().rows, screen_rows);
    bytes += esc::cursor_position(last, 1) + "\r\n";
  }
  bytes += esc::attr_reset;
  if (renderer_.uses_line_drawing()) bytes += esc::line_drawing_off;
  bytes += kind_.type == TerminalType::linux_console ? esc::linux_shape_default : esc::shape_default;
  bytes += esc::cursor_show;
  bytes += teardowns_;
  const std::size_t n = std::min(bytes.size(), sizeof g_signal.teardown);
  SignalsBlocked blocked;
  WritesTaken taken;
  std::memcpy(g_signal.teardown, bytes.data(), n);
  g_signal.teardown_len = n;
}

void Terminal::send_now(std::string_view bytes) {
  out_.append(bytes);
  write_all();
  out_.clear();
  out_sent_ = 0;
}

bool Terminal::write_some() {
  if (dead_ || out_sent_ >= out_.size()) return false;
  ssize_t n;
  int error = 0;
  {
    SignalsBlocked blocked;  // on the session's thread, a handler must not find them taken
    WritesTaken taken;
    // Stopped and continued meanwhile: the rest of the frame belongs to a picture that
    // the stop gave away; it is dropped and everything drawn anew.
    if (g_continued) return false;
    n = sys_.write(out_fd_, out_.data() + out_sent_, out_.size() - out_sent_);
    if (n < 0) error = errno;
    if (n > 0) {
      out_sent_ += static_cast<std::size_t>(n);
      // What a signal now must send first, to end the sequence that was cut.
      const std::size_t end = sequence_end(out_, out_sent_);
      const std::size_t len = std::min(end - out_sent_, sizeof g_signal.completion);
      std::memcpy(g_signal.completion, out_.data() + out_sent_, len);
      g_signal.completion_len = len;
    }
  }
  if (n < 0 && error != EAGAIN) dead_ = true;  // the terminal has gone; the model goes on alone
  return n > 0;
}

bool Terminal::write_all() {
  while (!dead_ && out_sent_ < out_.size()) {
    if (write_some()) continue;
    if (dead_ || g_continued) break;
    pollfd p{out_fd_, POLLOUT, 0};
    if (sys_.poll(&p, 1, -1) < 0 && errno != EINTR) dead_ = true;
    if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) dead_ = true;
  }
  return !dead_;
}

void Terminal::wake() {
  if (wake_write_fd_ >= 0) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = sys_.write(wake_write_fd_, &byte, 1);
  }
}

void Terminal::on_answer() {
  {
    const std::lock_guard lock(mutex_);
    answered_ever_ = true;
    silent_ = false;
    if (answers_ < questions_) ++answers_;
  }
  wake();
}

bool Terminal::frame_may_go(Time now) {
  if (silent_ || answers_ >= frame_question_) return true;
  const auto wait = answered_ever_ ? later_answer_wait : first_answer_wait;
  if (now - frame_question_at_ < wait) return false;
  // No answer in time: a terminal that does not answer is no longer asked; one that
  // did is asked again after this frame, the questions before forgotten.
  if (!answered_ever_) silent_ = true;
  answers_ = questions_;
  return true;
}

void Terminal::check_signals() {
  if (g_continued) {
    g_continued = false;
    // The modes the stop gave back are set again, the picture drawn again.
    out_.clear();
    out_sent_ = 0;
    {
      WritesTaken taken;
      g_signal.completion_len = 0;
    }
    out_ = setups_;
    g_resized = true;
  }
  if (!g_resized) return;
  g_resized = false;
  // Without the alternate screen a terminal may reflow what it shows: draw it all anew.
  renderer_.resize(query_size());
  redraw_ = true;
}

void Terminal::build_frame(bool question) {
  const TextScreen* screen = screen_.load();
  if (!screen) return;
  shown_ = *screen;  // under the model's lock
  drawn_generation_ = shown_.generation();
  redraw_ = false;
  const bool was_drawn = renderer_.drawn();
  std::string frame = renderer_.frame(shown_);
  if (renderer_.drawn() != was_drawn) update_signal_teardown();
  if (frame.empty()) return;
  last_frame_ = Steady::now();
  if (question && !silent_) {
    frame += esc::device_attributes;
    frame_question_ = ++questions_;
    frame_question_at_ = last_frame_;
  }
  out_ += frame;
}

bool Terminal::serve(std::unique_lock<std::mutex>& lock, Time& until, bool& want_room,
                     bool& want_answer) {
  check_signals();
  if (dead_) {
    if (served_count_ < asks_) {
      served_count_ = asks_;
      served_.notify_all();
    }
    return false;
  }
  // Bytes still on their way: no new frame before the terminal has taken them.
  if (out_sent_ < out_.size()) {
    if (write_some()) return true;
    want_room = !dead_;
    return dead_;
  }
  out_.clear();
  out_sent_ = 0;

  // The session waits for a frame of the model as it is now, and what follows it.
  if (served_count_ < asks_) {
    build_frame(false);
    if (ask_ == Ask::bell) out_ += esc::bell;
    if (ask_ == Ask::plain) out_ += renderer_.plain(shown_, ask_text_);
    lock.unlock();
    write_all();
    lock.lock();
    out_.clear();
    out_sent_ = 0;
    served_count_ = asks_;
    served_.notify_all();
    return true;
  }

  const TextScreen* screen = screen_.load();
  if (!screen || (screen->generation() == drawn_generation_ && !redraw_)) return false;
  const Time now = Steady::now();
  if (now < last_frame_ + frame_interval) {
    until = last_frame_ + frame_interval;
    return false;
  }
  if (!frame_may_go(now)) {
    // The terminal has not shown the last frame yet: the next one waits for it.
    want_answer = true;
    until = frame_question_at_ + (answered_ever_ ? later_answer_wait : first_answer_wait);
    return false;
  }
  build_frame(true);
  write_some();
  return true;
}

void Terminal::screen_thread() {
  std::unique_lock lock(mutex_);
  while (!quit_) {
    Time until = Time::max();
    bool want_room = false;
    bool want_answer = false;
    if (serve(lock, until, want_room, want_answer)) continue;
    if (quit_) break;
    const bool nothing_due = until == Time::max() && !want_room && !want_answer;
    if (nothing_due) {
      // Asleep until the model changes: a present that finds this set wakes the thread.
      // Set first, then looked again, so that no change slips in between.
      idle_.store(true);
      const TextScreen* screen = screen_.load();
      if (screen && screen->generation() != drawn_generation_) {
        idle_.store(false);
        continue;
      }
    }
    pollfd p[3];
    nfds_t n = 0;
    p[n++] = {wake_read_fd_, POLLIN, 0};
    if (want_room) p[n++] = {out_fd_, POLLOUT, 0};
    const int answer_fd = want_answer && answers_from_ ? answers_from_->fd() : -1;
    if (answer_fd >= 0) p[n++] = {answer_fd, POLLIN, 0};
    int timeout = ms_until(until);
    if (wake_read_fd_ < 0 && (timeout < 0 || timeout > unwoken_look_ms)) timeout = unwoken_look_ms;
    lock.unlock();
    sys_.poll(p, n, timeout);
    if (p[0].revents != 0) {
      char drain[64];
      while (sys_.read(wake_read_fd_, drain, sizeof drain) > 0) {
      }
    }
    if (answer_fd >= 0 && p[n - 1].revents != 0) {
      answers_from_->pump();
      if (own_keys_) {
        while (own_keys_->poll()) {  // what is typed on a terminal that gives no keys
        }
      }
    }
    lock.lock();
    idle_.store(false);
  }
}

void Terminal::present(const TextScreen& screen, bool urgent) {
  if (!started_ || restored_) return;
  // Asked at every change of the model: plain loads first, a locked store only when needed.
  if (screen_.load() != &screen) screen_.store(&screen);
  if (dumb_) return;
  if (urgent) return request(Ask::frame, {});
  if (idle_.load() && idle_.exchange(false)) wake();
}

void Terminal::request(Ask ask, std::string_view text) {
  if (!thread_.joinable()) return;
  std::unique_lock lock(mutex_);
  if (dead_ || quit_) return;
  ask_ = ask;
  ask_text_.assign(text);
  const std::uint64_t mine = ++asks_;
  lock.unlock();
  wake();
  lock.lock();
  served_.wait(lock, [&] { return served_count_ >= mine || dead_; });
}

void Terminal::bell() {
  if (!started_ || restored_) return;
  if (dumb_) return send_now(esc::bell);
  request(Ask::bell, {});
}

void Terminal::write_plain(std::string_view text) {
  if (!started_ || restored_ || !screen_.load()) return;
  if (!dumb_) return request(Ask::plain, text);
  // After what the row holds so far, as the screen shows the texts of the end.
  const TextScreen& screen = *screen_.load();
  account(screen, screen.cursor_row(), Column(std::min(screen.cursor_col().value() - 1, screen_cols)));
  std::string bytes;
  for (const char ch : text) {
    const auto b = static_cast<std::uint8_t>(ch);
    bytes += b == '\r' || b == '\n' ? std::string(1, ch) : renderer_.glyph(b);
  }
  send_now(bytes);
}

void Terminal::line_finished(const TextScreen& screen, Row row) {
  if (!started_ || restored_ || !dumb_) return;
  account(screen, row, last_column);
  send_now("\r\n");
  account_row_ = 0;
}

void Terminal::account(const TextScreen& screen, Row row, Column to) {
  if (account_row_ != row.value()) {
    account_row_ = row.value();
    account_col_ = 0;
  }
  // Up to the last glyph that is not a blank.
  int last = to.value();
  while (last > account_col_) {
    const std::uint8_t g = screen.cell(row, Column(last)).glyph;
    if (g != ' ' && g != 0) break;
    --last;
  }
  std::string bytes;
  for (int c = account_col_ + 1; c <= last; ++c) bytes += renderer_.glyph(screen.cell(row, Column(c)).glyph);
  account_col_ = std::max(account_col_, last);
  send_now(bytes);
}

void Terminal::wait_for_answers() {
  if (!answers_from_ || dead_) return;
  const Time deadline = answered_ever_ ? Steady::now() + later_answer_wait
                                       : started_at_ + first_answer_wait;
  for (;;) {
    answers_from_->pump();
    if (own_keys_) {
      while (own_keys_->poll()) {
      }
    }
    {
      const std::lock_guard lock(mutex_);
      if (silent_ || answers_ >= questions_) return;
    }
    const int left = ms_until(deadline);
    if (left == 0) return;
    pollfd p{answers_from_->fd(), POLLIN, 0};
    if (sys_.poll(&p, 1, left) < 0 && errno != EINTR) return;
    if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) return;
  }
}

void Terminal::restore() {
  if (!started_ || restored_) return;
  {
    const std::lock_guard lock(mutex_);
    quit_ = true;
  }
  wake();
  if (thread_.joinable()) thread_.join();
  // The screen's thread has ended: everything from here on is this thread's, and a
  // signal waits until the terminal is given back.
  SignalsBlocked blocked;
  check_signals();
  write_all();
  out_.clear();
  out_sent_ = 0;
  const TextScreen* screen = screen_.load();
  if (screen && !dumb_ && (redraw_ || screen->generation() != drawn_generation_)) {
    build_frame(false);
    write_all();
    out_.clear();
    out_sent_ = 0;
  }
  g_signal.active = 0;
  restored_ = true;
  static const TextScreen untouched;
  if (!dumb_) out_ = renderer_.restore(screen ? shown_ : untouched) + teardowns_;
  pollfd p{out_fd_, POLLOUT, 0};
  if (sys_.poll(&p, 1, 0) < 0 || (p.revents & (POLLHUP | POLLERR | POLLNVAL))) dead_ = true;
  write_all();
  out_.clear();
  out_sent_ = 0;
  // An answer still on its way would otherwise reach the shell as if typed there.
  wait_for_answers();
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
  g_signal.wake_fd = -1;
  g_started = nullptr;
}

}  // namespace zb
