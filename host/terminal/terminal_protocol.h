#pragma once
// What the terminal is spoken to with: its size, the escape sequences sent to it, and
// where a sequence in a run of output bytes ends. The device and the renderer both
// take them from here.

#include <cstddef>
#include <string>
#include <string_view>

#include "console/text_screen.h"

namespace zb {

/// Escape sequences sent to the terminal, each named once.
namespace esc {
/// Synchronized output: the terminal shows a frame only when it is complete.
inline constexpr std::string_view sync_begin = "\x1b[?2026h";
inline constexpr std::string_view sync_end = "\x1b[?2026l";
/// Cursor visibility (DECTCEM).
inline constexpr std::string_view cursor_hide = "\x1b[?25l";
inline constexpr std::string_view cursor_show = "\x1b[?25h";
/// Cursor shape (DECSCUSR): 0 the user's default, 4 steady underline, 2 steady block
/// (the nearest to a half block that terminals offer).
inline constexpr std::string_view shape_default = "\x1b[0 q";
inline constexpr std::string_view shape_underline = "\x1b[4 q";
inline constexpr std::string_view shape_block = "\x1b[2 q";
/// The Linux console's own cursor shapes: 0 default, 2 underline, 4 lower half.
inline constexpr std::string_view linux_shape_default = "\x1b[?0c";
inline constexpr std::string_view linux_shape_underline = "\x1b[?2c";
inline constexpr std::string_view linux_shape_half = "\x1b[?4c";
/// All attributes back to the terminal's defaults (SGR 0).
inline constexpr std::string_view attr_reset = "\x1b[0m";
/// Cursor to the top left, then erase the whole display.
inline constexpr std::string_view clear_all = "\x1b[H\x1b[2J";
/// Erase the whole display in the current background; the cursor stays.
inline constexpr std::string_view erase_display = "\x1b[2J";
/// Erase the whole line the cursor is on.
inline constexpr std::string_view erase_line = "\x1b[2K";
/// Scrolling region back to the whole terminal (DECSTBM without margins; homes the cursor).
inline constexpr std::string_view region_reset = "\x1b[r";
/// The console bell.
inline constexpr std::string_view bell = "\a";
/// The terminal's line drawing set into use (G0 as DEC special graphics), and ASCII
/// back.
inline constexpr std::string_view line_drawing_on = "\x1b(0";
inline constexpr std::string_view line_drawing_off = "\x1b(B";
/// Primary device attributes: the terminal answers ESC [ ? ... c, once it has taken in
/// everything sent before the question, so the answer tells that a frame was shown.
/// Every terminal that follows the VT100 answers it.
inline constexpr std::string_view device_attributes = "\x1b[c";
/// A control sequence: CSI (ESC [), its parameters and its final byte.
std::string csi(const std::string& params, char final);
/// Cursor position (CUP), leaving out the parameters that are 1.
std::string cursor_position(int row, int col);
}  // namespace esc

/// The terminal's size in rows and columns.
struct TerminalSize {
  int rows = screen_rows;
  int cols = screen_cols;
  bool operator==(const TerminalSize&) const = default;
};

/// Where the escape sequence or UTF-8 character that byte `at` of `bytes` falls in ends:
/// `at` itself when one begins there. `bytes` begins between two of them, as the output
/// does, so bytes[at, sequence_end) is what must still be sent after a cut at `at` for
/// the terminal to be left between sequences.
std::size_t sequence_end(std::string_view bytes, std::size_t at);

}  // namespace zb
