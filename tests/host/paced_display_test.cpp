// The paced display on a real pseudo-terminal reached through the faulty system-call
// seam, on a virtual clock that the seam's timed-out waits move on: whatever the
// terminal does, the work never waits for it for long, the drawing thread's calls stay
// few however many changes it is shown, and the end comes within its bound.
#include "host/terminal/paced_display.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "support/faulty_sys_calls.h"
#include "support/virtual_clock.h"

namespace zb::test {
namespace {

using namespace std::chrono_literals;
using Call = SysCalls::Call;

// A pseudo-terminal: the program's side opened anew without blocking, as the device
// opens its own, and the terminal's side, which the test reads or closes.
class Pty {
 public:
  Pty() {
    int slave = -1;
    EXPECT_EQ(openpty(&master_, &slave, nullptr, nullptr, nullptr), 0);
    fd_ = open(("/proc/self/fd/" + std::to_string(slave)).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    EXPECT_GE(fd_, 0);
    close(slave);
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  }
  ~Pty() {
    close(fd_);
    hang_up();
  }
  int fd() const { return fd_; }
  /// Fills the terminal's buffer, as a terminal that takes nothing more leaves it.
  void fill() const {
    const std::string block(256, 'x');
    while (write(fd_, block.data(), block.size()) > 0) {
    }
  }
  /// Takes in what the program wrote, answering nothing; `settle`: until nothing more
  /// has come for a moment (the kernel hands the bytes over a little later).
  void take(std::string& seen, bool settle = false) const {
    char buffer[4096];
    for (;;) {
      pollfd p{master_, POLLIN, 0};
      if (master_ < 0 || poll(&p, 1, settle ? 50 : 0) != 1) return;
      const ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) return;
      seen.append(buffer, static_cast<std::size_t>(n));
    }
  }
  /// The terminal goes away: writes on the program's side fail with EIO.
  void hang_up() {
    if (master_ >= 0) close(master_);
    master_ = -1;
  }

 private:
  int master_ = -1;
  int fd_ = -1;
};

int count_of(const std::string& text, std::string_view what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

enum class Terminal { takes_nothing, gone, never_answers };

struct Case {
  const char* name;
  Terminal terminal;
  // Most writes through the seam over the changes, the wake pipe's included.
  std::uint64_t most_writes;
};

class PacedDisplayFaults : public ::testing::TestWithParam<Case> {};

constexpr int changes = 1000;

TEST_P(PacedDisplayFaults, TheWorkGoesOnTheCallsStayFewAndTheEndIsBounded) {
  const Case& c = GetParam();
  Pty pty;
  FaultySysCalls sys;
  VirtualClock clock;
  sys.keep_time_on(&clock);
  if (c.terminal == Terminal::takes_nothing) pty.fill();
  TerminalDevice device(pty.fd(), TerminalKind{}, clock, sys);
  ASSERT_TRUE(device.take(false));
  TextScreen screen;
  std::string seen;
  {
    PacedDisplay display(device, render_style(TerminalKind{}, true), nullptr);
    display.start();
    screen.attach(&display);
    screen.clear_text_window();  // nothing is drawn before the first clear
    if (c.terminal == Terminal::gone) {
      // The next frame finds the terminal gone.
      pty.hang_up();
      screen.print_text("LAST SEEN", End::end_line);
      for (int i = 0; i < 5000 && !device.gone(); ++i) std::this_thread::sleep_for(1ms);
      ASSERT_TRUE(device.gone());
    }
    const std::uint64_t writes_before = sys.calls(Call::write);
    for (int i = 0; i < changes; ++i) {
      screen.print_text("ENTRY " + std::to_string(i), End::end_line);
      if (c.terminal == Terminal::never_answers) pty.take(seen);
    }
    if (c.terminal == Terminal::never_answers) {
      // Questions start with the second frame: one is asked, and never answered.
      for (int i = 0; i < 5000 && seen.find(esc::device_attributes) == std::string::npos; ++i) {
        screen.print_text("MORE", End::end_line);
        std::this_thread::sleep_for(1ms);
        pty.take(seen);
      }
      ASSERT_NE(seen.find(esc::device_attributes), std::string::npos);
    }
    // A request of the session waits for the terminal a bounded time at most.
    const Clock::duration asked_at = clock.now();
    screen.present(true);
    EXPECT_LE(clock.now() - asked_at, PacedDisplay::stall_wait + PacedDisplay::first_answer_wait);
    EXPECT_LE(sys.calls(Call::write) - writes_before, c.most_writes);

    const Clock::duration ended_at = clock.now();
    display.end();
    device.give_back();
    // The thread's last wait, the end's writes, the answers and the drain of the line.
    EXPECT_LE(clock.now() - ended_at,
              PacedDisplay::first_answer_wait + PacedDisplay::end_wait + PacedDisplay::answer_wait +
                  TerminalDevice::drain_wait);
    screen.attach(nullptr);
  }
  pty.take(seen, true);
  if (c.terminal == Terminal::never_answers) {
    // Asked once, and never again once the answer counted as lost; the end written.
    EXPECT_EQ(count_of(seen, esc::device_attributes), 1) << seen.size() << " bytes";
    EXPECT_NE(seen.find(esc::cursor_show), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, PacedDisplayFaults,
    ::testing::Values(Case{"TakesNothing", Terminal::takes_nothing, 20},
                      Case{"Gone", Terminal::gone, 20},
                      Case{"NeverAnswers", Terminal::never_answers, 2 * changes + 20}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Colours turned off (NO_COLOR, set and not empty) drop them as a vt100 has none; the
// glyphs stay.
TEST(RenderStyleTest, NoColoursDropsTheColours) {
  struct Row {
    TerminalType type;
    bool colours_chosen;
    bool colours;
  };
  constexpr Row rows[] = {
      {TerminalType::xterm_like, true, true},
      {TerminalType::xterm_like, false, false},
      {TerminalType::linux_console, false, false},
      {TerminalType::vt, true, false},
  };
  for (const Row& r : rows) {
    const TerminalKind kind{r.type, ""};
    const RenderStyle style = render_style(kind, r.colours_chosen);
    EXPECT_EQ(style.colours, r.colours) << static_cast<int>(r.type) << " " << r.colours_chosen;
    EXPECT_EQ(style.glyphs[0xDB].bytes, glyphs_for(kind)[0xDB].bytes);
  }
}

}  // namespace
}  // namespace zb::test
