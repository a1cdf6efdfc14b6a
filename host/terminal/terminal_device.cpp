#include "host/terminal/terminal_device.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "host/terminal/signal_teardown.h"

namespace zb {

namespace {

termios raw_of(termios t, bool line_feed_is_enter) {
  t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                      ICRNL | IXON | IXOFF);
  // The displays send CR and LF themselves, so the output is not post-processed.
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  t.c_cflag |= CS8;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  if (line_feed_is_enter) t.c_iflag |= INLCR;
  return t;
}

// How often the end looks whether a line has sent what was written.
constexpr int drain_look_ms = 10;

}  // namespace

int ms_until(const Clock& clock, Clock::duration until) {
  if (until == Clock::duration::max()) return -1;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - clock.now()).count();
  return left < 0 ? 0 : static_cast<int>(std::min<long long>(left, 60'000));
}

bool TerminalDevice::any_terminal(KeysFrom keys, SysCalls& sys) {
  if (sys.isatty(STDOUT_FILENO)) return true;
  if (keys == KeysFrom::standard_input && sys.isatty(STDIN_FILENO)) return true;
  const int fd = sys.openat(AT_FDCWD, "/dev/tty", O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  sys.close(fd);
  return true;
}

TerminalDevice::TerminalDevice(Clock& clock, TerminalKind kind, KeysFrom keys, SysCalls& sys)
    : clock_(clock), sys_(sys), kind_(std::move(kind)) {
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
      // Standard output itself: its writes may block the drawing thread, never the work.
      if (fd >= 0) sys_.close(fd);
      out_fd_ = STDOUT_FILENO;
    }
  } else {
    out_fd_ = open_anew("/dev/tty");
    owns_out_fd_ = out_fd_ >= 0;
    out_nonblocking_ = owns_out_fd_;
    out_readable_ = owns_out_fd_ && readable;
  }
  if (keys == KeysFrom::controlling_terminal) {
    // Standard input holds the listing: the keys are the terminal's, if there is one.
    in_fd_ = sys_.openat(AT_FDCWD, "/dev/tty", O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    owns_in_fd_ = in_fd_ >= 0;
  } else if (sys_.isatty(STDIN_FILENO)) {
    in_fd_ = STDIN_FILENO;
  }
  if (in_fd_ >= 0) {
    struct stat in_st {}, out_st {};
    if (out_fd_ >= 0 && sys_.fstat(in_fd_, &in_st) == 0 && sys_.fstat(out_fd_, &out_st) == 0) {
      in_is_other_tty_ = in_st.st_rdev != out_st.st_rdev;
    }
  }
}

TerminalDevice::TerminalDevice(int fd, TerminalKind kind, Clock& clock, SysCalls& sys)
    : clock_(clock), sys_(sys), kind_(std::move(kind)), out_fd_(fd), out_nonblocking_(true),
      out_readable_(true), in_fd_(fd) {}

TerminalDevice::~TerminalDevice() {
  give_back();
  if (owns_out_fd_) sys_.close(out_fd_);
  if (owns_in_fd_) sys_.close(in_fd_);
}

bool TerminalDevice::input_is_console() const {
  if (in_fd_ < 0 || out_fd_ < 0) return false;
  if (!in_is_other_tty_) return true;
  // /dev/tty has a device of its own, so two terminals that are both this session's
  // controlling terminal count as one.
  const pid_t session = sys_.getsid();
  return sys_.tcgetsid(in_fd_) == session && sys_.tcgetsid(out_fd_) == session;
}

TerminalSize TerminalDevice::size() const {
  winsize ws{};
  if (out_fd_ >= 0 && sys_.window_size(out_fd_, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    return {ws.ws_row, ws.ws_col};
  }
  return {};
}

bool TerminalDevice::take(bool line_feed_is_enter) {
  if (taken_) return true;
  HeldModes modes;
  if (out_fd_ >= 0 && sys_.tcgetattr(out_fd_, &out_found_) == 0) {
    modes.out_fd = out_fd_;
    modes.out_nonblocking = out_nonblocking_;
    modes.out_found = out_found_;
    modes.out_raw = raw_of(out_found_, line_feed_is_enter);
    modes.answers_fd = answers_fd();
  } else if (out_fd_ >= 0) {
    return false;  // the screen's terminal gives no modes: nothing is taken
  }
  // A key terminal apart from the screen's, or the only one (a terminal on standard
  // input without a controlling terminal): its own modes, set on it directly.
  in_taken_ = in_fd_ >= 0 && (out_fd_ < 0 || in_is_other_tty_) && sys_.tcgetattr(in_fd_, &in_found_) == 0;
  if (in_taken_) {
    modes.in_fd = in_fd_;
    modes.in_found = in_found_;
    modes.in_raw = raw_of(in_found_, line_feed_is_enter);
  }
  if (modes.out_fd < 0 && !in_taken_) return false;
  signal_teardown::start(modes);
  taken_ = true;
  if (modes.out_fd >= 0) sys_.tcsetattr(out_fd_, TCSANOW, &modes.out_raw);
  if (in_taken_) sys_.tcsetattr(in_fd_, TCSANOW, &modes.in_raw);
  return true;
}

std::size_t TerminalDevice::write_some(std::string_view bytes, std::size_t from) {
  if (gone_ || out_fd_ < 0 || from >= bytes.size()) return from;
  ssize_t n;
  int error = 0;
  {
    SignalsBlocked blocked;  // on the session's thread, a handler must not find them held
    WritesHeld held;
    // Stopped and continued meanwhile: the rest of the frame belongs to a picture that
    // the stop gave away; the display drops it and draws everything anew.
    if (signal_teardown::continued_pending()) return from;
    n = sys_.write(out_fd_, bytes.data() + from, bytes.size() - from);
    if (n < 0) error = errno;
    if (n > 0) {
      from += static_cast<std::size_t>(n);
      // What a signal now must send first, to end the sequence that was cut.
      held.set_completion(bytes.substr(from, sequence_end(bytes, from) - from));
    }
  }
  if (n < 0 && error != EAGAIN) gone_ = true;
  return from;
}

void TerminalDevice::note_poll(short revents) {
  if (revents & (POLLHUP | POLLERR | POLLNVAL)) gone_ = true;
}

bool TerminalDevice::write_all(std::string_view bytes, Clock::duration until) {
  std::size_t sent = 0;
  while (sent < bytes.size() && !gone_) {
    const std::size_t before = sent;
    sent = write_some(bytes, sent);
    if (sent > before) continue;
    if (gone_ || signal_teardown::continued_pending()) break;
    const int timeout = ms_until(clock_, until);
    if (timeout == 0) break;
    pollfd room{out_fd_, POLLOUT, 0};
    const int n = sys_.poll(&room, 1, timeout);
    if (n < 0 && errno != EINTR) gone_ = true;
    if (n > 0) note_poll(room.revents);
  }
  return sent == bytes.size();
}

void TerminalDevice::give_back_one(int fd, const termios& found, bool drain, Clock::duration until) {
  bool drained = false;
  while (drain) {
    const int queued = sys_.output_queued(fd);
    drained = queued == 0;
    const int left = ms_until(clock_, until);
    if (queued > 0 && left > 0) {
      sys_.poll(nullptr, 0, std::min(left, drain_look_ms));
      continue;
    }
    break;
  }
  // The input queue stays: what was typed during the end is the shell's next command.
  // (A signal's end drops it, in the teardown the handlers write.)
  sys_.tcsetattr(fd, drained ? TCSADRAIN : TCSANOW, &found);
}

void TerminalDevice::give_back() {
  if (!taken_) return;
  taken_ = false;
  const Clock::duration until = clock_.now() + drain_wait;
  SignalsBlocked blocked;
  if (out_fd_ >= 0) give_back_one(out_fd_, out_found_, !gone_, until);
  if (in_taken_) give_back_one(in_fd_, in_found_, true, until);
  signal_teardown::stop();
}

}  // namespace zb
