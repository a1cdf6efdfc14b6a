#include "host/terminal/plain_display.h"

#include <poll.h>

#include <algorithm>

#include "host/terminal/paced_display.h"
#include "host/terminal/signal_teardown.h"

namespace zb {

PlainDisplay::PlainDisplay(TerminalDevice& device) : device_(device), glyphs_(glyphs_for(device.kind())) {}

PlainDisplay::~PlainDisplay() { end(); }

void PlainDisplay::start() { started_ = device_.has_screen(); }

void PlainDisplay::end() { started_ = false; }

void PlainDisplay::send(std::string_view bytes) {
  if (!started_) return;
  Clock& clock = device_.clock();
  std::size_t sent = 0;
  Clock::duration stalled_at = clock.now() + PacedDisplay::stall_wait;
  while (sent < bytes.size() && !device_.gone()) {
    // A continue leaves no picture to draw again: the account goes on where it was.
    signal_teardown::take_continued();
    const std::size_t before = sent;
    sent = device_.write_some(bytes, sent);
    if (sent > before) {
      stalled_at = clock.now() + PacedDisplay::stall_wait;
      continue;
    }
    const int timeout = ms_until(clock, stalled_at);
    if (timeout == 0) break;
    pollfd room{device_.screen_fd(), POLLOUT, 0};
    const int n = device_.sys().poll(&room, 1, timeout);
    if (n > 0) device_.note_poll(room.revents);
  }
  // A terminal that has gone, or has taken nothing for as long as the paced display
  // waits: the account stops there, and the work goes on.
  if (sent < bytes.size()) started_ = false;
}

void PlainDisplay::present(const TextScreen& screen, bool) { screen_ = &screen; }

void PlainDisplay::bell() {
  if (started_) send("\a");
}

void PlainDisplay::write_plain(std::string_view text) {
  if (!started_ || !screen_) return;
  const TextScreen& screen = *screen_;
  write_row_up_to(screen, screen.cursor_row(), Column(std::min(screen.cursor_col().value() - 1, screen_cols)));
  std::string bytes;
  for (const char ch : text) {
    const auto b = static_cast<std::uint8_t>(ch);
    bytes += b == '\r' || b == '\n' ? std::string(1, ch) : glyphs_[b].bytes;
  }
  send(bytes);
}

void PlainDisplay::line_finished(const TextScreen& screen, Row row) {
  if (!started_) return;
  write_row_up_to(screen, row, last_column);
  send("\r\n");
  written_row_ = 0;
}

void PlainDisplay::write_row_up_to(const TextScreen& screen, Row row, Column to) {
  if (written_row_ != row.value()) {
    written_row_ = row.value();
    written_col_ = 0;
  }
  // Up to the last glyph that is not a blank.
  int last = to.value();
  while (last > written_col_) {
    const std::uint8_t g = screen.cell(row, Column(last)).glyph;
    if (g != ' ' && g != 0) break;
    --last;
  }
  std::string bytes;
  for (int c = written_col_ + 1; c <= last; ++c) bytes += glyphs_[screen.cell(row, Column(c)).glyph].bytes;
  written_col_ = std::max(written_col_, last);
  send(bytes);
}

}  // namespace zb
