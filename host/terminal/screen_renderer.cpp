#include "host/terminal/screen_renderer.h"

#include <algorithm>

#include "console/cp437.h"

namespace zb {

namespace {

// PC colour order (blue in bit 0, red in bit 2) to ANSI order (red in bit 0).
int ansi_colour(int pc) { return (pc & 2) | ((pc & 1) << 2) | ((pc & 4) >> 2); }

std::string fg_code(int attr) {
  const int fg = attr & 0x0F;
  return std::to_string((fg >= 8 ? 90 : 30) + ansi_colour(fg & 7));
}
std::string bg_code(int attr) { return std::to_string(40 + ansi_colour((attr >> 4) & 7)); }
bool blinks(int attr) { return (attr & 0x80) != 0; }


// The note's colours: black on light grey, apart from the screen's own colours.
constexpr int note_attr = 0x70;

}  // namespace

std::string sgr_for(std::uint8_t attr) {
  return (blinks(attr) ? "5;" : "") + fg_code(attr) + ";" + bg_code(attr);
}

ScreenRenderer::ScreenRenderer(RenderStyle style)
    : style_(std::move(style)), linux_console_(style_.linux_console) {
  for (const Glyph& g : style_.glyphs) uses_line_drawing_ = uses_line_drawing_ || g.line_drawing;
}

std::string ScreenRenderer::attr_params(int attr) const {
  if (style_.colours) return sgr_for(static_cast<std::uint8_t>(attr));
  std::string p;
  auto add = [&p](const char* x) {
    if (!p.empty()) p += ';';
    p += x;
  };
  if (attr & 0x08) add("1");
  if (blinks(attr)) add("5");
  if (attr & 0x70) add("7");
  return p;
}

bool ScreenRenderer::look_alike(int a, int b) const {
  if (a == b) return true;
  if (style_.colours || a < 0 || b < 0) return false;
  constexpr int seen = 0x08 | 0x80;  // bold, blink
  return (a & seen) == (b & seen) && ((a & 0x70) != 0) == ((b & 0x70) != 0);
}

void ScreenRenderer::set_charset(bool line_drawing, std::string& out) {
  if (!uses_line_drawing_) return;
  const int want = line_drawing ? 1 : 0;
  if (pen_.line_drawing == want) return;
  out += line_drawing ? esc::line_drawing_on : esc::line_drawing_off;
  pen_.line_drawing = want;
}

void ScreenRenderer::resize(TerminalSize size) {
  size_ = size;
  invalidate();
}

void ScreenRenderer::invalidate() {
  cleared_ = false;
  for (auto& row : sent_) {
    for (Sent& s : row) s.known = false;
  }
  pen_ = Pen{};
  // The cursor may have been shown or shaped meanwhile (a stop gives the terminal back).
  cursor_state_known_ = false;
  shape_sent_ = CursorShape::hidden;
}

bool ScreenRenderer::note_wanted() const {
  return size_.cols < screen_cols || size_.rows < screen_rows - 1;
}

int ScreenRenderer::note_row() const { return std::min(size_.rows, screen_rows + 1); }

int ScreenRenderer::drawn_rows() const {
  const int rows = note_wanted() ? note_row() - 1 : size_.rows;
  return std::clamp(rows, 0, screen_rows);
}

int ScreenRenderer::drawn_cols() const { return std::clamp(size_.cols, 0, screen_cols); }

std::string ScreenRenderer::size_note() const {
  if (!note_wanted()) return "";
  std::string note = "zerobyte needs a terminal of 80x25; this one is " +
                     std::to_string(size_.cols) + "x" + std::to_string(size_.rows);
  if (static_cast<int>(note.size()) > size_.cols) note.resize(std::max(size_.cols, 0));
  return note;
}

void ScreenRenderer::set_attr(int attr, std::string& out) {
  if (pen_.attr == attr) return;
  if (!style_.colours) {
    // Bold, blink and reverse only: set from scratch, when the look changes.
    if (!look_alike(pen_.attr, attr)) {
      const std::string p = attr_params(attr);
      out += esc::csi(p.empty() ? "0" : "0;" + p, 'm');
    }
    pen_.attr = attr;
    return;
  }
  if (pen_.attr < 0) {
    out += esc::csi("0;" + sgr_for(static_cast<std::uint8_t>(attr)), 'm');
  } else {
    std::string params;
    auto add = [&params](const std::string& p) {
      if (!params.empty()) params += ';';
      params += p;
    };
    if (blinks(attr) != blinks(pen_.attr)) add(blinks(attr) ? "5" : "25");
    if ((attr & 0x0F) != (pen_.attr & 0x0F)) add(fg_code(attr));
    if ((attr & 0x70) != (pen_.attr & 0x70)) add(bg_code(attr));
    out += esc::csi(params, 'm');
  }
  pen_.attr = attr;
}

void ScreenRenderer::put_glyph(std::uint8_t glyph, std::string& out) {
  const Glyph& g = style_.glyphs[glyph];
  set_charset(g.line_drawing, out);
  out += g.bytes;
  if (pen_.row == 0) return;
  ++pen_.col;
  // In the terminal's last column the cursor waits to wrap; only a move settles it.
  if (pen_.col > size_.cols) pen_.row = 0;
}

void ScreenRenderer::move_to(int row, int col, std::string& out) {
  if (pen_.row == row && pen_.col == col) return;
  std::string best = esc::cursor_position(row, col);
  if (pen_.row == row && col > pen_.col) {
    // Right on the same row: rewrite the cells between when that is shorter.
    const int gap = col - pen_.col;
    std::string rewrite;
    bool can_rewrite = true;
    for (int c = pen_.col; c < col && can_rewrite; ++c) {
      const Sent& s = sent_[row - 1][c - 1];
      const Glyph& g = style_.glyphs[s.cell.glyph];
      can_rewrite = s.known && s.cell.attr == pen_.attr &&
                    (!uses_line_drawing_ || pen_.line_drawing == (g.line_drawing ? 1 : 0));
      if (can_rewrite) rewrite += g.bytes;
    }
    std::string forward = esc::csi(gap == 1 ? "" : std::to_string(gap), 'C');
    if (forward.size() < best.size()) best = forward;
    if (can_rewrite && rewrite.size() <= best.size()) best = rewrite;
  } else if (pen_.row == row && col == 1) {
    best = "\r";
  } else if (pen_.row != 0 && row > pen_.row && row - pen_.row <= 2 && col == 1) {
    // Down a row or two to column 1; the target row exists, so no line feed scrolls.
    best = "\r" + std::string(static_cast<std::size_t>(row - pen_.row), '\n');
  }
  out += best;
  pen_.row = row;
  pen_.col = col;
}

void ScreenRenderer::draw_cells(const TextScreen& screen, std::string& out) {
  const int rows = drawn_rows();
  const int cols = drawn_cols();
  for (int r = 1; r <= rows; ++r) {
    for (int c = 1; c <= cols; ++c) {
      const Cell& m = screen.cell(Row(r), Column(c));
      Sent& s = sent_[r - 1][c - 1];
      if (s.known && s.cell == m) continue;
      move_to(r, c, out);
      set_attr(m.attr, out);
      put_glyph(m.glyph, out);
      s = Sent{m, true};
    }
  }
}

bool ScreenRenderer::erase_to_blanks(const TextScreen& screen, std::string& out) {
  // Only a terminal that shows the whole screen, with nothing else on it.
  if (size_.rows < screen_rows || size_.cols < screen_cols || !cleared_ || note_shown_) return false;
  const std::uint8_t attr = screen.cell(first_row, first_column).attr;
  int differing = 0;
  for (int r = 1; r <= screen_rows; ++r) {
    for (int c = 1; c <= screen_cols; ++c) {
      const Cell& m = screen.cell(Row(r), Column(c));
      if (m.glyph != ' ' || m.attr != attr) return false;
      const Sent& s = sent_[r - 1][c - 1];
      differing += s.known && s.cell == m ? 0 : 1;
    }
  }
  // Blanks cost a byte each and the erase about ten.
  if (differing < 2 * screen_cols) return false;
  // The terminal fills what it erases with the current background, as xterm, tmux, the
  // Linux console and their kin do; one that does not shows its own background, which
  // is what an empty screen is there.
  set_attr(attr, out);
  out += esc::erase_display;
  for (auto& row : sent_) {
    for (Sent& s : row) s = Sent{Cell{' ', attr}, true};
  }
  return true;
}

bool ScreenRenderer::find_scroll(const TextScreen& screen, int& top, int& bottom,
                                 int& by) const {
  // Only a terminal that shows the whole screen, with nothing else in its rows.
  if (size_.rows < screen_rows || size_.cols < screen_cols || !cleared_) return false;
  auto row_is = [&](int model_row, int sent_row) {
    for (int c = 1; c <= screen_cols; ++c) {
      const Sent& s = sent_[sent_row - 1][c - 1];
      if (!s.known || !(s.cell == screen.cell(Row(model_row), Column(c)))) return false;
    }
    return true;
  };
  top = 0;
  bottom = 0;
  for (int r = 1; r <= screen_rows; ++r) {
    if (!row_is(r, r)) {
      if (top == 0) top = r;
      bottom = r;
    }
  }
  if (top == 0 || bottom - top < 2) return false;
  // The shift under which most rows of the band are already on the terminal; rows it
  // does not explain (such as the one just printed on) are drawn as usual.
  int best = 0;
  for (int k = 1; k < bottom - top; ++k) {
    int matches = 0;
    for (int r = top; r <= bottom - k; ++r) matches += row_is(r, r + k) ? 1 : 0;
    if (matches > best) {
      best = matches;
      by = k;
    }
  }
  return best * 2 >= bottom - top;
}

void ScreenRenderer::scroll_band(int top, int bottom, int by, std::string& out) {
  // Scrolling region (DECSTBM) rows top..bottom; it homes the cursor.
  out += esc::csi(std::to_string(top) + ";" + std::to_string(bottom), 'r');
  pen_.row = 1;
  pen_.col = 1;
  move_to(bottom, 1, out);
  // A line feed on the region's bottom row scrolls only the region.
  out += std::string(static_cast<std::size_t>(by), '\n');
  out += esc::region_reset;
  pen_.row = 1;
  pen_.col = 1;
  for (int r = top; r <= bottom - by; ++r) sent_[r - 1] = sent_[r - 1 + by];
  for (int r = bottom - by + 1; r <= bottom; ++r) {
    for (Sent& s : sent_[r - 1]) s.known = false;  // filled in whatever colour the terminal uses
  }
}

std::string ScreenRenderer::frame(const TextScreen& screen) {
  if (!screen.ever_cleared()) return "";
  std::string body;
  if (!cleared_) {
    // The terminal's old contents and modes are unknown: start from a clean slate.
    body += esc::attr_reset;
    body += esc::region_reset;
    body += esc::clear_all;
    pen_ = Pen{1, 1, -1};
    cleared_ = true;
    note_shown_ = false;
    note_sent_.clear();
  }

  // Cells, through an erase or a scroll of the terminal when that costs fewer bytes.
  int top = 0, bottom = 0, by = 0;
  const bool erased = erase_to_blanks(screen, body);
  if (!erased && find_scroll(screen, top, bottom, by)) {
    const Grid sent_before = sent_;
    const Pen pen_before = pen_;
    std::string scrolled;
    scroll_band(top, bottom, by, scrolled);
    draw_cells(screen, scrolled);
    const Grid sent_scrolled = sent_;
    const Pen pen_scrolled = pen_;
    sent_ = sent_before;
    pen_ = pen_before;
    std::string plain_diff;
    draw_cells(screen, plain_diff);
    if (scrolled.size() < plain_diff.size()) {
      sent_ = sent_scrolled;
      pen_ = pen_scrolled;
      body += scrolled;
    } else {
      body += plain_diff;
    }
  } else if (!erased) {
    draw_cells(screen, body);
  }

  const std::string note = size_note();
  if (note != note_sent_) {
    move_to(note_row(), 1, body);
    set_attr(note_attr, body);
    for (char ch : note) put_glyph(static_cast<std::uint8_t>(ch), body);
    note_sent_ = note;
    note_shown_ = !note.empty();
  }

  const bool cells_changed = !body.empty();
  if (cells_changed) {
    drawn_ = true;
    plain_since_frame_ = false;
  }

  // The cursor: hidden while the frame is drawn, then shown where line entry wants it.
  std::string out;
  const int cursor_row = screen.cursor_row().value();
  const int cursor_col = std::min(screen.cursor_col().value(), screen_cols);
  const bool want_cursor = screen.cursor_shape() != CursorShape::hidden &&
                           cursor_row <= drawn_rows() && cursor_col <= drawn_cols();
  if (cells_changed && (cursor_shown_ || !cursor_state_known_)) {
    out += esc::cursor_hide;
    cursor_shown_ = false;
    cursor_state_known_ = true;
  }
  out += body;
  if (want_cursor) {
    move_to(cursor_row, cursor_col, out);
    if (shape_sent_ != screen.cursor_shape()) {
      const bool half = screen.cursor_shape() == CursorShape::half_block;
      if (linux_console_) {
        out += half ? esc::linux_shape_half : esc::linux_shape_underline;
      } else {
        out += half ? esc::shape_block : esc::shape_underline;
      }
      shape_sent_ = screen.cursor_shape();
    }
    if (!cursor_shown_ || !cursor_state_known_) out += esc::cursor_show;
    cursor_shown_ = true;
    cursor_state_known_ = true;
  } else if (cursor_shown_ || !cursor_state_known_) {
    out += esc::cursor_hide;
    cursor_shown_ = false;
    cursor_state_known_ = true;
  }
  if (out.empty()) return "";
  return std::string(esc::sync_begin) + out + std::string(esc::sync_end);
}

std::string ScreenRenderer::plain(const TextScreen& screen, std::string_view text) {
  std::string out;
  if (drawn_ && !plain_since_frame_) {
    const int row = std::min(screen.cursor_row().value(), std::max(drawn_rows(), 1));
    if (screen.cursor_col() > last_column) {
      // A full row: the text starts on the next line, as the terminal would wrap.
      move_to(row, 1, out);
      out += '\n';
    } else {
      move_to(row, std::min(screen.cursor_col().value(), std::max(drawn_cols(), 1)), out);
    }
  }
  if (drawn_) set_attr(screen.attribute(), out);
  for (char ch : text) {
    const auto b = static_cast<std::uint8_t>(ch);
    if (b == '\r' || b == '\n') {
      out += ch;
    } else {
      const Glyph& g = style_.glyphs[b];
      set_charset(g.line_drawing, out);
      out += g.bytes;
    }
  }
  set_charset(false, out);
  pen_.row = 0;
  plain_since_frame_ = true;
  return out;
}

std::string ScreenRenderer::restore(const TextScreen& screen) {
  std::string out;
  if (!drawn_ && cursor_state_known_ == false && !plain_since_frame_) return out;
  if (note_shown_) {
    move_to(note_row(), 1, out);
    out += esc::attr_reset;
    pen_.attr = -1;
    out += esc::erase_line;
    note_shown_ = false;
    note_sent_.clear();
  }
  if (drawn_ && !plain_since_frame_) {
    const int row = std::clamp(screen.cursor_row().value(), 1, std::max(drawn_rows(), 1));
    const int col = std::clamp(screen.cursor_col().value(), 1, std::max(drawn_cols(), 1));
    move_to(row, col, out);
  }
  out += esc::attr_reset;
  pen_.attr = -1;
  if (uses_line_drawing_ && pen_.line_drawing != 0) out += esc::line_drawing_off;
  pen_.line_drawing = -1;
  out += linux_console_ ? esc::linux_shape_default : esc::shape_default;
  out += esc::cursor_show;
  shape_sent_ = CursorShape::hidden;
  cursor_shown_ = true;
  return out;
}

}  // namespace zb
