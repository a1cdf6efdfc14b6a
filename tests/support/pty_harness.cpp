/*
 * Runs a program on a pseudo-terminal whose other end is a terminal emulator, so that a test can
 * send keys, read the screen and collect the exit status. No thread works in the background:
 * output is taken, queries are answered and late answers go out only while a call such as
 * wait_until or send runs pump. The child's status is collected once and kept, and from then on no
 * signal is sent to its process number. run_without_terminal shares only the preparation of
 * arguments and environment, and simply waits for the end.
 */
#include "support/pty_harness.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>
#include <utility>

#include "console/cp437.h"

namespace zb::test {

const char* program_path() {
#ifdef ZEROBYTE_BINARY
  return ZEROBYTE_BINARY;
#else
  return "zerobyte";
#endif
}

namespace {

// The program's arguments and environment, made before fork so that the child only
// makes async-signal-safe calls.
class ChildLaunch {
 public:
  explicit ChildLaunch(const PtyOptions& options) {
    std::map<std::string, std::string> env = {
        {"PATH", "/usr/local/bin:/usr/bin:/bin"},
        {"HOME", std::getenv("HOME") ? std::getenv("HOME") : "/tmp"},
        {"TERM", "xterm-256color"},
        {"LANG", "C.UTF-8"},
        {"ZEROBYTE_TIME_SCALE", "0"},
        {"ZEROBYTE_SOUND", "none"},
    };
    // An empty value takes the variable out of the environment, so {"TERM", ""} runs the program
    // with no TERM at all; a variable that is set but empty cannot be asked for.
    for (const auto& [k, v] : options.env) {
      if (v.empty()) {
        env.erase(k);
      } else {
        env[k] = v;
      }
    }
    for (const auto& [k, v] : env) env_strings_.push_back(k + "=" + v);
    arg_strings_.push_back(options.program.empty() ? program_path() : options.program);
    for (const auto& a : options.args) arg_strings_.push_back(a);
    // The pointers are taken only once both string vectors are complete: a later push_back could
    // move the strings and leave argv_ or envp_ pointing at freed memory.
    for (auto& s : arg_strings_) argv_.push_back(s.data());
    argv_.push_back(nullptr);
    for (auto& s : env_strings_) envp_.push_back(s.data());
    envp_.push_back(nullptr);
  }
  char* const* argv() const { return argv_.data(); }
  char* const* envp() const { return envp_.data(); }

 private:
  std::vector<std::string> arg_strings_, env_strings_;
  std::vector<char*> argv_, envp_;
};

[[noreturn]] void fail(const char* what) {
  throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

}  // namespace

PtyProgram::PtyProgram(PtyOptions options) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(options.rows);
  size.ws_col = static_cast<unsigned short>(options.cols);
  if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) fail("openpty");
  // The program must not inherit the master, or closing it in hang_up would not hang the terminal
  // up. The copies that dup2 makes on 0, 1 and 2 do not carry this flag, so they survive execve.
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  fcntl(slave_, F_SETFD, FD_CLOEXEC);
  // Without O_NONBLOCK the read loop in pump would block once the output ran dry, and send could
  // block against a program that is itself blocked writing.
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  tcgetattr(slave_, &initial_modes_);

  vt_ = std::make_unique<VtScreen>(options.rows, options.cols);
  // The emulator's answers to the program's queries go back as a terminal's would.
  vt_->on_reply([this, answer = options.attributes_answer](std::string_view reply) {
    // Only a reply of the form ESC [ ? ... c, the answer to a device attributes query, is
    // exchanged for the test's own; other replies go on as the emulator made them.
    if (!answer.empty() && reply.starts_with("\033[?") && reply.ends_with('c')) reply = answer;
    if (!answering_) {
      held_answers_ += reply;
      ++held_;
    } else if (answer_delay_.count() > 0 || answer_byte_gap_.count() > 0) {
      auto at = std::chrono::steady_clock::now() + answer_delay_;
      // Keeps the answers in order and their bytes apart. With a delay of 50 ms and a gap of 10
      // ms, a three-byte answer made at 0 is due at 50, 60 and 70; one made at 5 then starts at
      // 80, not 55.
      if (!answer_bytes_.empty()) at = std::max(at, answer_bytes_.back().first + answer_byte_gap_);
      for (const char ch : reply) {
        answer_bytes_.emplace_back(at, ch);
        at += answer_byte_gap_;
      }
      ++answered_;
    } else if (master_ >= 0 && !hung_up_) {
      [[maybe_unused]] ssize_t n = ::write(master_, reply.data(), reply.size());
      ++answered_;
    }
  });
  drain_rate_ = options.drain_rate;
  answer_delay_ = options.answer_delay;
  answer_byte_gap_ = options.answer_byte_gap;
  drained_at_ = std::chrono::steady_clock::now();

  const ChildLaunch launch(options);
  char* const* argv = launch.argv();
  char* const* envp = launch.envp();
  // Everything the child needs is prepared before fork: only async-signal-safe calls after.
  const std::string cwd = options.cwd;
  const std::string stdout_file = options.stdout_file;
  const int stdout_fd = options.stdout_fd;
  const std::string stdin_file = options.stdin_file;
  const int stdin_fd = options.stdin_fd;
  const std::vector<int> closed = options.closed;

  pid_ = fork();
  if (pid_ < 0) fail("fork");
  if (pid_ == 0) {
    // Must come before TIOCSCTTY, as only a session leader without a controlling terminal can take
    // one.
    setsid();
    ioctl(slave_, TIOCSCTTY, 0);
    dup2(slave_, 0);
    // A descriptor wins over a file name, here and for the output below. The child reports its own
    // trouble by exit status: 125 when a file does not open, 126 when cwd cannot be entered, 127
    // when execve fails.
    if (stdin_fd >= 0) {
      dup2(stdin_fd, 0);
    } else if (!stdin_file.empty()) {
      const int fd = open(stdin_file.c_str(), O_RDONLY);
      if (fd < 0) _exit(125);
      dup2(fd, 0);
    }
    if (stdout_fd >= 0) {
      dup2(stdout_fd, 1);
    } else if (stdout_file.empty()) {
      dup2(slave_, 1);
    } else {
      const int fd = open(stdout_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0) _exit(125);
      dup2(fd, 1);
    }
    dup2(slave_, 2);
    // A test runner may have blocked or ignored signals the program relies on.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // Ignored signals stay ignored across execve, so each is put back to its default; SIGKILL and
    // SIGSTOP cannot be changed.
    for (int sig = 1; sig < SIGRTMIN; ++sig) {
      if (sig != SIGKILL && sig != SIGSTOP) ::signal(sig, SIG_DFL);
    }
    // Comes after the redirections, so relative file names there start from the test's directory,
    // while a relative program path starts from cwd. execve does not search PATH.
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    for (int fd : closed) close(fd);
    execve(argv[0], argv, envp);
    _exit(127);
  }
}

PtyProgram::~PtyProgram() {
  if (pid_ > 0 && !exit_status_) {
    // SIGKILL ends a stopped program too, so the waitpid after it does not hang on one.
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  if (master_ >= 0) close(master_);
  if (slave_ >= 0) close(slave_);
}

void PtyProgram::send_due_answers() {
  const auto now = std::chrono::steady_clock::now();
  while (!answer_bytes_.empty() && answer_bytes_.front().first <= now) {
    if (master_ >= 0 && !hung_up_) {
      [[maybe_unused]] const ssize_t n = ::write(master_, &answer_bytes_.front().second, 1);
    }
    answer_bytes_.pop_front();
  }
}

int PtyProgram::input_waiting() const {
  int n = 0;
  if (slave_ < 0 || ioctl(slave_, FIONREAD, &n) != 0) return -1;
  return n;
}

void PtyProgram::pump() {
  if (master_ < 0) return;
  send_due_answers();
  char buf[65536];
  std::size_t allowed = sizeof buf;
  if (drain_rate_ > 0) {
    // A slow line: what the time since the last take lets through, a fiftieth of a
    // second's worth at most, as idle time is not saved up.
    const auto now = std::chrono::steady_clock::now();
    const double seconds = std::chrono::duration<double>(now - drained_at_).count();
    drained_at_ = now;
    // At a rate of 9600 the credit stops at 192 bytes, and 5 ms add 48. The floor of 1 lets rates
    // below 50 pass a byte at all.
    drain_credit_ = std::min(drain_credit_ + seconds * static_cast<double>(drain_rate_),
                             std::max(1.0, static_cast<double>(drain_rate_) / 50));
  }
  for (;;) {
    if (drain_rate_ > 0) {
      // Only whole bytes are taken and the fraction stays in credit: 2.7 allows 2 and leaves 0.7
      // for the next call.
      allowed = std::min(sizeof buf, static_cast<std::size_t>(drain_credit_));
      if (allowed == 0) break;
    }
    const ssize_t n = ::read(master_, buf, allowed);
    if (n > 0 && drain_rate_ > 0) drain_credit_ -= static_cast<double>(n);
    if (n > 0) {
      output_.append(buf, static_cast<std::size_t>(n));
      // Feeding the emulator may call the reply handler set in the constructor, so answers to
      // queries arise inside this loop.
      vt_->feed(std::string_view(buf, static_cast<std::size_t>(n)));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;  // EAGAIN: nothing more now; EIO: the terminal is gone
  }
}

void PtyProgram::reap(bool block) {
  if (exit_status_ || pid_ <= 0) return;
  int status = 0;
  const pid_t r = waitpid(pid_, &status, block ? 0 : WNOHANG);
  if (r == pid_) {
    // A program ended by a signal gives 128 plus its number, as a shell does: SIGKILL gives 137.
    exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
}

bool PtyProgram::wait_until(const std::function<bool()>& done,
                            std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    pump();
    if (done()) return true;
    reap(false);
    if (exit_status_) {
      // All it wrote is in the terminal's buffer now, taken at once however slow the line.
      drain_rate_ = 0;
      pump();
      return done();
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
    // After hang_up master_ is -1, which poll passes over, so the call below is then a plain
    // sleep.
    pollfd p{master_, POLLIN, 0};
    // Wake on output, or every few milliseconds to notice the end of the program, or
    // when the next byte of a late answer is due.
    long long wait_ms = std::min<long long>(left.count(), 20);
    if (!answer_bytes_.empty()) {
      // Rounded up, so that a byte due in 3.2 ms is waited for 4 ms instead of waking early and
      // spinning; one already overdue gives 0.
      const auto due = std::chrono::ceil<std::chrono::milliseconds>(answer_bytes_.front().first - now).count();
      wait_ms = std::clamp<long long>(due, 0, wait_ms);
    }
    poll(&p, 1, static_cast<int>(wait_ms));
  }
}

bool PtyProgram::wait_for_text(int row, std::string_view utf8,
                               std::chrono::milliseconds timeout) {
  return wait_until([&] { return row_text(row).find(utf8) != std::string::npos; }, timeout);
}

bool PtyProgram::wait_for_text(std::string_view utf8, std::chrono::milliseconds timeout) {
  return wait_until([&] { return vt_->contains(utf8); }, timeout);
}

std::optional<int> PtyProgram::wait_exit(std::chrono::milliseconds timeout) {
  wait_until([this] { reap(false); return exit_status_.has_value(); }, timeout);
  if (exit_status_) drain_rate_ = 0;
  pump();
  return exit_status_;
}

std::optional<int> PtyProgram::wait_exit_unread(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Nothing is pumped here, so the output stays in the terminal's buffer and no late answer goes
  // out. A program that writes more than the buffer holds blocks, and the wait runs to its
  // timeout.
  for (reap(false); !exit_status_ && std::chrono::steady_clock::now() < deadline; reap(false)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return exit_status_;
}

bool PtyProgram::stopped() const {
  if (pid_ <= 0 || exit_status_) return false;
  std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // "pid (name) S ...": the state follows the name's closing parenthesis.
  const std::size_t close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() &&
         (text[close + 2] == 'T' || text[close + 2] == 't');
}

bool PtyProgram::waiting_in_poll() const {
  if (pid_ <= 0 || exit_status_) return false;
  std::ifstream wchan("/proc/" + std::to_string(pid_) + "/wchan");
  std::string where;
  std::getline(wchan, where);
  return where.find("poll") != std::string::npos || where.find("select") != std::string::npos;
}

bool PtyProgram::blank(int from_row) const {
  for (int r = from_row; r <= rows(); ++r) {
    if (row_text(r).find_first_not_of(' ') != std::string::npos) return false;
  }
  return true;
}

termios PtyProgram::terminal_modes() const {
  termios t{};
  tcgetattr(slave_, &t);
  return t;
}

void PtyProgram::resize(int rows, int cols) {
  // Output written for the old size is drawn at that size first; the emulator then changes before
  // the kernel tells the program, so the redraw meets the new size.
  pump();
  vt_->resize(rows, cols);
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(cols);
  ioctl(master_, TIOCSWINSZ, &size);  // the kernel sends SIGWINCH
}

void PtyProgram::signal(int sig) {
  if (pid_ > 0 && !exit_status_) kill(pid_, sig);
}

void PtyProgram::hang_up() {
  // The last chance to take output, since pump returns at once when the master is closed.
  pump();
  hung_up_ = true;
  // With no master left the terminal hangs up and its session gets SIGHUP.
  close(slave_);
  slave_ = -1;
  close(master_);
  master_ = -1;
}

void PtyProgram::set_answering(bool on) {
  answering_ = on;
  if (on && !held_answers_.empty()) {
    // Held answers go out together and at once, without the delay or gap set for late ones, and
    // count as answered only now.
    send(held_answers_);
    held_answers_.clear();
    answered_ += std::exchange(held_, 0);
  }
}

void PtyProgram::send(std::string_view bytes) {
  while (!bytes.empty() && master_ >= 0) {
    const ssize_t n = ::write(master_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EAGAIN) {
      pump();  // the program's output may be what blocks it from reading
      pollfd p{master_, POLLOUT, 0};
      poll(&p, 1, 20);
    } else if (n < 0 && errno != EINTR) {
      break;
    }
  }
}

int run_without_terminal(const PtyOptions& options, const std::string& output_file) {
  const ChildLaunch launch(options);
  const std::string cwd = options.cwd;
  const std::string input = options.stdin_file.empty() ? "/dev/null" : options.stdin_file;
  const pid_t pid = fork();
  if (pid < 0) fail("fork");
  if (pid == 0) {
    setsid();  // a new session has no controlling terminal
    const int in = open(input.c_str(), O_RDONLY);
    const int out = open(output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0) _exit(125);
    dup2(in, 0);
    dup2(out, 1);
    // Both streams share one open file and so one offset, which keeps them from overwriting each
    // other.
    dup2(out, 2);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    execve(launch.argv()[0], launch.argv(), launch.envp());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace zb::test
