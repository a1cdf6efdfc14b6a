#include "host/terminal/signal_teardown.h"

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace zb {

namespace {

// What the handlers need. The teardown and the completion are written only by whoever
// holds g_writing; the rest only with the handled signals blocked.
struct Prepared {
  volatile sig_atomic_t active = 0;
  HeldModes modes;
  char teardown[2048] = {};
  std::size_t teardown_len = 0;
  // The rest of an escape sequence or character that the last write cut in two.
  char completion[64] = {};
  std::size_t completion_len = 0;
  int wake_fd = -1;
};
Prepared g_prepared;
// Held by the thread that writes to the terminal for each write, and by a handler that
// writes to it: the handler then holds it for good when the program ends.
std::atomic_flag g_writing = ATOMIC_FLAG_INIT;
// Set by the handlers, taken by the display; lock-free, so safe in a handler.
std::atomic<bool> g_resized = false;
std::atomic<bool> g_continued = false;
std::atomic<std::uint32_t> g_answers_awaited = 0;
static_assert(std::atomic<bool>::is_always_lock_free, "a handler sets them");
static_assert(std::atomic<std::uint32_t>::is_always_lock_free, "a handler reads it");

// What the program does with each standard signal it does not leave to its default.
enum class Handling {
  end,     // the terminal given back, then the default action ends the program
  ignore,  // ignored from the start: the failure it stands for is reported where it occurs
  resize,  // the screen is drawn again at its new size
  stop,    // the terminal given back while stopped, taken again at the continue
  resume,  // continued after a stop that passed no handler of ours (SIGSTOP)
};

struct SignalRow {
  int sig;
  Handling handling;
};

// Every standard signal whose default action ends the process is an end (the real-time
// ones are left alone: the C library reserves some of them); those that stand for a
// failure the program reports itself are ignored; the rest are the terminal's own.
constexpr SignalRow signal_rows[] = {
    // Ends from outside: a user, a shell, a supervisor, a timer or a limit.
    {SIGTERM, Handling::end},
    {SIGHUP, Handling::end},
    {SIGINT, Handling::end},
    {SIGQUIT, Handling::end},
    {SIGALRM, Handling::end},
    {SIGVTALRM, Handling::end},
    {SIGPROF, Handling::end},
    {SIGUSR1, Handling::end},
    {SIGUSR2, Handling::end},
    {SIGXCPU, Handling::end},
    {SIGPWR, Handling::end},
    {SIGIO, Handling::end},
    {SIGSTKFLT, Handling::end},
    // Crashes.
    {SIGSEGV, Handling::end},
    {SIGABRT, Handling::end},
    {SIGBUS, Handling::end},
    {SIGFPE, Handling::end},
    {SIGILL, Handling::end},
    {SIGSYS, Handling::end},
    {SIGTRAP, Handling::end},
    // A closed standard output ends nothing; a write past the file size limit fails
    // with EFBIG, told as the failure it is.
    {SIGPIPE, Handling::ignore},
    {SIGXFSZ, Handling::ignore},
    {SIGWINCH, Handling::resize},
    {SIGTSTP, Handling::stop},
    {SIGCONT, Handling::resume},
};
struct sigaction g_previous[std::size(signal_rows)];
bool g_installed = false;

// A crash from a stack overflow still needs a stack for its handler.
alignas(16) char g_alt_stack[64 * 1024];

void pause_briefly(long ns) {
  timespec t{0, ns};
  nanosleep(&t, nullptr);
}

long long monotonic_ms() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1'000'000;
}

// For a handler: the terminal's writes, taken from the thread that holds them for one
// write at a time. False after about a tenth of a second: a thread stuck in a write
// that blocks (a terminal that could not be opened anew without blocking).
bool take_writes_in_handler() {
  for (int i = 0; i < 200; ++i) {
    if (!g_writing.test_and_set(std::memory_order_acquire)) return true;
    pause_briefly(500'000);
  }
  return false;
}

// Never blocks: at EAGAIN (no room), EIO (the terminal has gone) or any other error it
// gives up.
bool write_raw(const char* p, std::size_t n) {
  const int fd = g_prepared.modes.out_fd;
  if (fd < 0) return false;
  while (n > 0) {
    if (!g_prepared.modes.out_nonblocking) {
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

// The end of a cut sequence first, so that the teardown is read as what it is.
void write_teardown() {
  if (write_raw(g_prepared.completion, g_prepared.completion_len)) {
    g_prepared.completion_len = 0;
    write_raw(g_prepared.teardown, g_prepared.teardown_len);
  }
}

// The answers asked for and still on their way are read and dropped, for a short while
// at most, so that none reaches the shell. Each ends with 'c' (ESC [ ? ... c); a 'c'
// typed meanwhile only ends the wait sooner.
void drop_awaited_answers() {
  const int fd = g_prepared.modes.answers_fd;
  std::uint32_t awaited = g_answers_awaited.load();
  if (fd < 0 || awaited == 0) return;
  static char buffer[256];
  const long long deadline = monotonic_ms() + signal_teardown::answer_wait_ms;
  while (awaited > 0) {
    const long long left = deadline - monotonic_ms();
    if (left <= 0) return;
    pollfd in{fd, POLLIN, 0};
    const int n = poll(&in, 1, static_cast<int>(left));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || (in.revents & POLLIN) == 0) return;
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) return;
    for (ssize_t i = 0; i < got && awaited > 0; ++i) {
      if (buffer[i] == 'c') --awaited;
    }
  }
}

// The terminal's modes as they were found, without waiting for the output to drain;
// what was typed meanwhile is dropped.
void give_back_modes() {
  const HeldModes& m = g_prepared.modes;
  if (m.out_fd >= 0) {
    tcsetattr(m.out_fd, TCSANOW, &m.out_found);
    tcflush(m.out_fd, TCIFLUSH);
  }
  if (m.in_fd >= 0) {
    tcsetattr(m.in_fd, TCSANOW, &m.in_found);
    tcflush(m.in_fd, TCIFLUSH);
  }
}

void on_ending_signal(int sig) {
  const int saved_errno = errno;
  if (g_prepared.active) {
    g_prepared.active = 0;
    // The writes stay taken: the program ends here. A terminal that has really gone
    // (a hang-up) fails the first write at once, and costs nothing.
    if (take_writes_in_handler()) write_teardown();
    drop_awaited_answers();
    give_back_modes();
  }
  // The default action, as if no handler had been there: the program ends by the
  // signal (a crash signal re-raises when the faulting instruction runs again).
  signal(sig, SIG_DFL);
  raise(sig);
  errno = saved_errno;
}

// Wakes the drawing thread, whichever thread took the signal.
void wake_display() {
  if (g_prepared.wake_fd >= 0) {
    const char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(g_prepared.wake_fd, &byte, 1);
  }
}

void on_winch(int) {
  const int saved_errno = errno;
  g_resized = true;
  wake_display();
  errno = saved_errno;
}

void take_terminal_again() {
  if (!g_prepared.active) return;
  const HeldModes& m = g_prepared.modes;
  if (m.out_fd >= 0) tcsetattr(m.out_fd, TCSANOW, &m.out_raw);
  if (m.in_fd >= 0) tcsetattr(m.in_fd, TCSANOW, &m.in_raw);
  g_continued = true;
  wake_display();
}

// A stop from outside (the keys cannot send it in raw mode): the terminal is given
// back while the program is stopped, and taken again when it continues. The drawing
// thread writes nothing meanwhile, and drops what it had left of its frame.
void on_stop_signal(int) {
  const int saved_errno = errno;
  bool took = false;
  if (g_prepared.active) {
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

sigset_t handled_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (const SignalRow& row : signal_rows) {
    if (row.handling != Handling::ignore) sigaddset(&set, row.sig);
  }
  return set;
}

void (*handler_of(Handling h))(int) {
  switch (h) {
    case Handling::end: return on_ending_signal;
    case Handling::resize: return on_winch;
    case Handling::stop: return on_stop_signal;
    case Handling::resume: return on_continue;
    case Handling::ignore: break;
  }
  return nullptr;
}

// An end that never ran its restore (an exit from deep inside) still gives the terminal
// back as a signal would.
void give_back_at_exit() {
  if (!g_prepared.active) return;
  g_prepared.active = 0;
  if (take_writes_in_handler()) write_teardown();
  give_back_modes();
}

void install_handlers() {
  stack_t ss{};
  ss.ss_sp = g_alt_stack;
  ss.ss_size = sizeof g_alt_stack;
  sigaltstack(&ss, nullptr);
  for (std::size_t i = 0; i < std::size(signal_rows); ++i) {
    const SignalRow& row = signal_rows[i];
    sigaction(row.sig, nullptr, &g_previous[i]);
    if (row.handling == Handling::ignore) continue;
    // An end or a stop the program was started to ignore (nohup) stays ignored.
    const bool may_be_ignored = row.handling == Handling::end || row.handling == Handling::stop;
    if (may_be_ignored && g_previous[i].sa_handler == SIG_IGN) continue;
    struct sigaction sa {};
    sa.sa_handler = handler_of(row.handling);
    sigemptyset(&sa.sa_mask);
    // Other system calls carry on; the drawing thread wakes by its pipe. A crash needs
    // a stack of its own.
    sa.sa_flags = SA_RESTART | (row.handling == Handling::end ? SA_ONSTACK : 0);
    sigaction(row.sig, &sa, nullptr);
  }
  g_installed = true;
  static const bool at_exit_registered = std::atexit(give_back_at_exit) == 0;
  (void)at_exit_registered;
}

}  // namespace

namespace signal_teardown {

void ignore_reported_failures() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  for (const SignalRow& row : signal_rows) {
    if (row.handling == Handling::ignore) sigaction(row.sig, &ignore, nullptr);
  }
}

void start(const HeldModes& modes) {
  SignalsBlocked blocked;
  g_prepared.modes = modes;
  g_prepared.completion_len = 0;
  g_prepared.teardown_len = 0;
  g_resized = false;
  g_continued = false;
  g_answers_awaited = 0;
  if (!g_installed) install_handlers();
  g_prepared.active = 1;
}

void set_teardown(std::string_view bytes) {
  const std::size_t n = std::min(bytes.size(), sizeof g_prepared.teardown);
  SignalsBlocked blocked;
  WritesHeld held;
  if (n > 0) std::memcpy(g_prepared.teardown, bytes.data(), n);
  g_prepared.teardown_len = n;
}

void set_wake_fd(int fd) {
  SignalsBlocked blocked;
  g_prepared.wake_fd = fd;
}

void set_answers_awaited(std::uint32_t n) { g_answers_awaited = n; }

void answer_came() {
  std::uint32_t n = g_answers_awaited.load();
  while (n > 0 && !g_answers_awaited.compare_exchange_weak(n, n - 1)) {
  }
}

void stop() {
  SignalsBlocked blocked;
  g_prepared.active = 0;
  g_prepared.wake_fd = -1;
  g_answers_awaited = 0;
  if (!g_installed) return;
  for (std::size_t i = 0; i < std::size(signal_rows); ++i) {
    if (signal_rows[i].handling != Handling::ignore) sigaction(signal_rows[i].sig, &g_previous[i], nullptr);
  }
  g_installed = false;
}

bool take_resized() { return g_resized.exchange(false); }
bool take_continued() { return g_continued.exchange(false); }
bool continued_pending() { return g_continued.load(); }

}  // namespace signal_teardown

SignalsBlocked::SignalsBlocked() {
  const sigset_t set = handled_signals();
  pthread_sigmask(SIG_BLOCK, &set, &old_);
}

SignalsBlocked::~SignalsBlocked() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

WritesHeld::WritesHeld() {
  while (g_writing.test_and_set(std::memory_order_acquire)) pause_briefly(1'000'000);
}

WritesHeld::~WritesHeld() { g_writing.clear(std::memory_order_release); }

void WritesHeld::set_completion(std::string_view rest) {
  const std::size_t n = std::min(rest.size(), sizeof g_prepared.completion);
  if (n > 0) std::memcpy(g_prepared.completion, rest.data(), n);
  g_prepared.completion_len = n;
}

}  // namespace zb
