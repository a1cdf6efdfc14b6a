/*
 * Wraps libvterm so that tests can feed it terminal output and query the resulting screen. Bytes
 * enter through feed(); while libvterm parses them it calls back into VtermCallbacks, which
 * updates the counters and cursor state and passes answers to the reply function. Cell contents
 * and the cursor position are instead read from libvterm at each query. Rows and columns count
 * from 1 here and from 0 in libvterm.
 */
#include "support/vt_screen.h"

#include <vterm.h>

#include <cstdio>

#include "console/cp437.h"

namespace zb::test {

namespace {

// ANSI has red in bit 0 and blue in bit 2, the PC the other way round: ANSI 4 (blue) becomes 1,
// and 11 (bright yellow) becomes 14. Negative values mean the default colour and pass through.
int swap_bits_0_and_2(int c) {
  if (c < 0) return c;
  return (c & ~5) | ((c & 1) << 2) | ((c & 4) >> 2);
}

}  // namespace

std::string ScreenCell::utf8() const {
  std::string s;
  append_utf8(ch, s);
  return s;
}
int ScreenCell::pc_fg() const { return swap_bits_0_and_2(fg); }
int ScreenCell::pc_bg() const { return swap_bits_0_and_2(bg); }

// The user pointer in each callback is the VtScreen given at registration; friendship lets these
// functions write its private members.
struct VtermCallbacks {
  static int settermprop(VTermProp prop, VTermValue* val, void* user) {
    auto* v = static_cast<VtScreen*>(user);
    switch (prop) {
      case VTERM_PROP_CURSORVISIBLE:
        v->cursor_visible_ = val->boolean;
        break;
      case VTERM_PROP_CURSORSHAPE:
        v->cursor_shape_ = static_cast<TermCursorShape>(val->number);
        break;
      case VTERM_PROP_ALTSCREEN:
        // Set once and never cleared, so it still tells after the program has left the alternate
        // screen.
        if (val->boolean) v->alt_screen_seen_ = true;
        break;
      default:
        break;
    }
    return 1;
  }
  static int bell(void* user) {
    ++static_cast<VtScreen*>(user)->bells_;
    return 1;
  }
  static int sb_pushline(int, const VTermScreenCell*, void* user) {
    ++static_cast<VtScreen*>(user)->scrolled_off_;
    return 1;
  }
  // Runs inside feed(), so the reply function is called before feed() returns. Without one,
  // answers are dropped.
  static void output(const char* s, std::size_t len, void* user) {
    auto* v = static_cast<VtScreen*>(user);
    if (v->reply_) v->reply_(std::string_view(s, len));
  }
};

namespace {
// The entries are matched by position, so their order must follow libvterm's struct. The table
// must outlive every screen, as libvterm keeps only a pointer to it.
const VTermScreenCallbacks screen_callbacks = {
    nullptr,                      // damage
    nullptr,                      // moverect
    nullptr,                      // movecursor
    VtermCallbacks::settermprop,  // settermprop
    VtermCallbacks::bell,         // bell
    nullptr,                      // resize
    VtermCallbacks::sb_pushline,  // sb_pushline
    nullptr,                      // sb_popline
};
}  // namespace

// Callbacks are registered before the reset so that properties it reports reach this object.
// libvterm holds on to this address, so the object must stay where it is.
VtScreen::VtScreen(int rows, int cols) : rows_(rows), cols_(cols) {
  vt_ = vterm_new(rows_, cols_);
  vterm_set_utf8(vt_, 1);
  vterm_output_set_callback(vt_, VtermCallbacks::output, this);
  screen_ = vterm_obtain_screen(vt_);
  vterm_screen_set_callbacks(screen_, &screen_callbacks, this);
  vterm_screen_enable_altscreen(screen_, 1);
  vterm_screen_reset(screen_, 1);
}

VtScreen::~VtScreen() { vterm_free(vt_); }

void VtScreen::feed(std::string_view bytes) {
  vterm_input_write(vt_, bytes.data(), bytes.size());
  vterm_screen_flush_damage(screen_);
}

void VtScreen::resize(int rows, int cols) {
  rows_ = rows;
  cols_ = cols;
  vterm_set_size(vt_, rows, cols);
}

ScreenCell VtScreen::cell(int row, int col) const {
  VTermScreenCell c{};
  vterm_screen_get_cell(screen_, VTermPos{row - 1, col - 1}, &c);
  ScreenCell out;
  // An empty cell reads as a blank, which keeps columns aligned in row_text(). Only the first code
  // point is taken; combining marks are left out.
  out.ch = c.chars[0] == 0 ? U' ' : static_cast<char32_t>(c.chars[0]);
  // A direct RGB colour has no palette index, so it reads as -1 just like the default colour.
  out.fg = VTERM_COLOR_IS_DEFAULT_FG(&c.fg) || !VTERM_COLOR_IS_INDEXED(&c.fg) ? -1 : c.fg.indexed.idx;
  out.bg = VTERM_COLOR_IS_DEFAULT_BG(&c.bg) || !VTERM_COLOR_IS_INDEXED(&c.bg) ? -1 : c.bg.indexed.idx;
  out.blink = c.attrs.blink;
  out.bold = c.attrs.bold;
  out.reverse = c.attrs.reverse;
  out.underline = c.attrs.underline != 0;
  return out;
}

std::string VtScreen::row_text(int row) const {
  std::string s;
  for (int c = 1; c <= cols_; ++c) append_utf8(cell(row, c).ch, s);
  return s;
}

// Rows are searched one at a time, so text that wraps onto the next row is not found.
bool VtScreen::contains(std::string_view utf8) const {
  for (int r = 1; r <= rows_; ++r) {
    if (row_text(r).find(utf8) != std::string::npos) return true;
  }
  return false;
}

std::string VtScreen::dump() const {
  std::string s;
  char label[32];
  for (int r = 1; r <= rows_; ++r) {
    std::snprintf(label, sizeof label, "%2d|", r);
    s += label + row_text(r) + "|\n";
  }
  std::snprintf(label, sizeof label, "cursor %d,%d ", cursor_row(), cursor_col());
  s += std::string(label) + (cursor_visible_ ? "visible\n" : "hidden\n");
  return s;
}

int VtScreen::cursor_row() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.row + 1;
}

int VtScreen::cursor_col() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.col + 1;
}

std::unique_ptr<VtScreen> first_frame_where(std::string_view output,
                                            const std::function<bool(const VtScreen&)>& done,
                                            int rows, int cols) {
  // The sequence that ends a synchronized update. Each piece fed includes it, so `done` sees a
  // completed frame; bytes after the last one form a final piece of their own.
  constexpr std::string_view frame_end = "\x1b[?2026l";
  auto screen = std::make_unique<VtScreen>(rows, cols);
  std::size_t at = 0;
  while (at < output.size()) {
    std::size_t end = output.find(frame_end, at);
    end = end == std::string_view::npos ? output.size() : end + frame_end.size();
    screen->feed(output.substr(at, end - at));
    at = end;
    if (done(*screen)) return screen;
  }
  return nullptr;
}

}  // namespace zb::test
