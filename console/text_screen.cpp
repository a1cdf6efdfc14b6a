#include "console/text_screen.h"
// Stub: to be filled in with the model's rules.
namespace zb {
TextScreen::TextScreen() {}
void TextScreen::set_text_window(int, int) {}
void TextScreen::clear_text_window() {}
void TextScreen::set_colour(int, int) {}
void TextScreen::print_text(std::string_view, End) {}
void TextScreen::print_number(float, End) {}
void TextScreen::write_byte(std::uint8_t) {}
void TextScreen::new_line() {}
void TextScreen::scroll_window() {}
void TextScreen::toggle_key_row() {}
void TextScreen::set_cursor(int r, int c) { row_ = r; col_ = c; }
void TextScreen::show_cursor(CursorShape s) { shape_ = s; }
void TextScreen::present(bool urgent) { if (display_) display_->present(*this, urgent); }
void TextScreen::bell() { if (display_) display_->bell(); }
void TextScreen::write_plain(std::string_view t) { if (display_) { display_->present(*this, true); display_->write_plain(t); } }
std::string TextScreen::row_text(int row) const { std::string s; for (auto& c : cells_[row - 1]) s += char(c.glyph); return s; }
std::string format_number(float) { return " 0"; }
}  // namespace zb
