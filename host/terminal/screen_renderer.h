#pragma once
// Turns the text screen model into terminal bytes: a diff against what the terminal
// was last sent, with as little cursor movement and attribute change as it can.
// Pure: it writes nothing itself, so tests read its bytes directly.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/text_screen.h"
#include "host/terminal/glyphs.h"
#include "host/terminal/terminal_protocol.h"

namespace zb {

/// How a renderer draws for the terminal it serves.
struct RenderStyle {
  /// The terminal is the Linux console, which shapes the cursor its own way.
  bool linux_console = false;
  /// The 16 colours; without them the bright foregrounds are bold, a background that
  /// is not black is reverse video, and blinking stays.
  bool colours = true;
  GlyphTable glyphs = utf8_glyphs();
};

class ScreenRenderer {
 public:
  /// `linux_console`: the terminal is the Linux console, which shapes the cursor its
  /// own way.
  explicit ScreenRenderer(bool linux_console = false) : ScreenRenderer(RenderStyle{linux_console}) {}
  explicit ScreenRenderer(RenderStyle style);

  /// The terminal's size; the next frame redraws everything.
  void resize(TerminalSize size);
  TerminalSize size() const { return size_; }
  /// The next frame clears the terminal and redraws everything, the cursor's state
  /// included.
  void invalidate();

  /// The bytes that bring the terminal from what it was last sent to `screen`, as one
  /// synchronized frame; empty when nothing needs sending. The first frame clears the
  /// whole terminal. Nothing is drawn before the model's first clear.
  std::string frame(const TextScreen& screen);

  /// The bytes that write `text` (code page 437; CR and LF act as on a terminal, other
  /// control bytes show as glyphs) at the model's cursor, after the last frame, in the
  /// model's current colours. The renderer no longer knows the cursor afterwards, and the
  /// cells written stay on the terminal until the model changes them.
  std::string plain(const TextScreen& screen, std::string_view text);

  /// The bytes that leave the terminal as a shell expects it: the size note erased,
  /// the cursor at the model's cursor (unless plain text moved it), attributes reset,
  /// the cursor shown in the user's shape.
  std::string restore(const TextScreen& screen);

  /// True when a frame has drawn the model on the terminal.
  bool drawn() const { return drawn_; }
  /// True when the glyphs use the terminal's line drawing, which an end must leave.
  bool uses_line_drawing() const { return uses_line_drawing_; }
  /// The bytes of glyph `b` outside any frame (never of the line drawing set).
  const std::string& glyph(std::uint8_t b) const { return style_.glyphs[b].bytes; }

  /// The one-line note shown when the terminal cannot show the whole screen ("" when
  /// it can). A terminal of 24 rows and 80 or more columns loses only row 25, which holds
  /// nothing but the key row, so it gets no note over its last row.
  std::string size_note() const;

 private:
  struct Sent {
    Cell cell;
    bool known = false;
  };
  using Grid = std::array<std::array<Sent, screen_cols>, screen_rows>;

  int drawn_rows() const;
  int drawn_cols() const;
  bool note_wanted() const;
  int note_row() const;
  void draw_cells(const TextScreen& screen, std::string& out);
  /// A screen all of blanks in one attribute, the clear at the end, as one erase of the
  /// terminal; false when the model is not such a screen or the erase would not pay.
  bool erase_to_blanks(const TextScreen& screen, std::string& out);
  /// Scrolls terminal rows top..bottom up by `by` rows, as the model's window did.
  void scroll_band(int top, int bottom, int by, std::string& out);
  /// The band of rows that changed and the shift that explains most of it.
  bool find_scroll(const TextScreen& screen, int& top, int& bottom, int& by) const;
  void move_to(int row, int col, std::string& out);
  void set_attr(int attr, std::string& out);
  void put_glyph(std::uint8_t glyph, std::string& out);

  // The terminal's cursor, attributes and character set as this renderer left them;
  // row 0: unknown (after plain text, or a glyph in the terminal's last column and its
  // pending wrap); attr -1: unknown; line_drawing -1: unknown, else 0 or 1.
  struct Pen {
    int row = 0;
    int col = 0;
    int attr = -1;
    int line_drawing = -1;
  };
  /// The SGR parameters, without "0;", that show `attr` in this style.
  std::string attr_params(int attr) const;
  /// Whether two attributes look the same in this style.
  bool look_alike(int a, int b) const;
  void set_charset(bool line_drawing, std::string& out);

  RenderStyle style_;
  bool uses_line_drawing_ = false;
  bool linux_console_;
  TerminalSize size_;
  Grid sent_{};
  Pen pen_;
  bool drawn_ = false;
  bool cleared_ = false;  // the terminal has been cleared since the last invalidate
  bool plain_since_frame_ = false;
  bool cursor_shown_ = true;  // as the terminal was found
  bool cursor_state_known_ = false;
  CursorShape shape_sent_ = CursorShape::hidden;
  bool note_shown_ = false;
  std::string note_sent_;
};

/// SGR parameters that set PC attribute `attr` from scratch: blink, foreground (30-37
/// or 90-97 for bright), background (40-47); the PC colours with bits 0 and 2 swapped.
std::string sgr_for(std::uint8_t attr);

}  // namespace zb
