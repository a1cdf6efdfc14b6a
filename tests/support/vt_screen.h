#pragma once
// A terminal emulator in memory (libvterm), read the way a person reads a screen: the
// glyphs, their colours, the cursor. Shared by the tests and the tools, without
// GoogleTest.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

struct VTerm;
struct VTermScreen;

namespace zb::test {

/// One cell as the emulator holds it. Colours are ANSI palette indexes (0-15), or -1
/// for the terminal's default colour.
struct ScreenCell {
  char32_t ch = U' ';
  int fg = -1;
  int bg = -1;
  bool blink = false;
  bool bold = false;
  bool reverse = false;
  bool underline = false;
  /// The cell's character in UTF-8.
  std::string utf8() const;
  /// The PC colour numbers (bits 0 and 2 swapped back); -1 stays -1.
  int pc_fg() const;
  int pc_bg() const;
};

/// libvterm's cursor shapes.
enum class TermCursorShape { block = 1, underline = 2, bar = 3 };

/// A terminal emulator in memory (libvterm) with the queries the tests make.
class VtScreen {
 public:
  VtScreen(int rows, int cols);
  ~VtScreen();
  VtScreen(const VtScreen&) = delete;
  VtScreen& operator=(const VtScreen&) = delete;

  /// Takes in terminal output.
  void feed(std::string_view bytes);
  /// Where the emulator's answers to queries go (a terminal's keyboard side).
  void on_reply(std::function<void(std::string_view)> reply) { reply_ = std::move(reply); }
  void resize(int rows, int cols);

  int rows() const { return rows_; }
  int cols() const { return cols_; }
  ScreenCell cell(int row, int col) const;
  /// Row `row` in UTF-8, trailing blanks included (one character per column).
  std::string row_text(int row) const;
  bool contains(std::string_view utf8) const;
  /// Every row, numbered, and the cursor, for failure messages.
  std::string dump() const;
  int cursor_row() const;
  int cursor_col() const;
  bool cursor_visible() const { return cursor_visible_; }
  TermCursorShape cursor_shape() const { return cursor_shape_; }
  bool alternate_screen_used() const { return alt_screen_seen_; }
  int bells() const { return bells_; }
  /// Lines that scrolled off the top of the terminal.
  int lines_scrolled_off() const { return scrolled_off_; }

 private:
  friend struct VtermCallbacks;
  int rows_;
  int cols_;
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  std::function<void(std::string_view)> reply_;
  bool cursor_visible_ = true;
  TermCursorShape cursor_shape_ = TermCursorShape::block;
  bool alt_screen_seen_ = false;
  int bells_ = 0;
  int scrolled_off_ = 0;
};

/// Replays `output` into a fresh 80x25 emulator one synchronized frame at a time and
/// returns it at the end of the first frame after which `done` holds (nullptr if none
/// does). Every frame the program completed can be looked at this way, however fast
/// the program went on from it.
std::unique_ptr<VtScreen> first_frame_where(std::string_view output,
                                            const std::function<bool(const VtScreen&)>& done,
                                            int rows = 25, int cols = 80);

}  // namespace zb::test
