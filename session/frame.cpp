// The fixed look: title box, footer box, and the prompt block in the work window.
#include <string>

#include "session/session.h"

namespace zb {

namespace {
// Code page 437 block characters: one char is one screen column, so string lengths can be counted
// as widths.
constexpr char full_block = '\xDB';
constexpr char upper_half = '\xDF';
constexpr char lower_half = '\xDC';

// 1 + 78 + 1 = 80 columns, the full screen width; the rows built by box_row must add up to the
// same.
std::string border(char fill) { return full_block + std::string(78, fill) + full_block; }
std::string blanks(std::size_t n) { return std::string(n, ' '); }
}  // namespace

void Session::draw_frame() {
  TextScreen& s = c_.screen;
  // A box row of three items: the left block, the coloured middle, the rest.
  auto box_row = [&s](Colour middle_colour, const std::string& middle, const std::string& last) {
    // The left block takes the colour already in force, so light cyan has to be set before the
    // first call. The later switch back to it colours the right block, which is the end of `last`,
    // and whatever is printed next.
    s.print_text(std::string(1, full_block), End::stay);
    s.set_colour(middle_colour, Colour::black);
    s.print_text(middle, End::stay);
    s.set_colour(Colour::light_cyan, Colour::black);
    s.print_text(last, End::end_line);
  };
  const std::string blank_row = border(' ');

  s.set_colour(Colour::light_cyan, Colour::black);
  s.clear_text_window();

  s.set_text_window(title_window.top, title_window.bottom);
  s.print_text(border(upper_half), End::end_line);
  s.print_text(blank_row, End::end_line);
  // The blanks are counted by hand: 1 + 16 + 46 + 16 + 1 = 80. A change to the text needs its
  // blanks changed too, or the right edge moves.
  box_row(Colour::bright_white, blanks(16) + "Quorlantix BBS Zero Byte File Creation Utility", blanks(16) + full_block);
  box_row(Colour::yellow, blanks(24) + "Version 4.00 for Wildcat 3.xx", blanks(25) + full_block);
  box_row(Colour::light_magenta, blanks(23) + "Written by Vendramoquilastorbenx", blanks(23) + full_block);
  s.print_text(blank_row, End::end_line);
  s.print_text(border(lower_half), End::end_line);

  s.set_text_window(footer_window.top, footer_window.bottom);
  s.clear_text_window();
  s.print_text(border(upper_half), End::end_line);
  s.print_text(blank_row, End::end_line);
  box_row(Colour::bright_white, blanks(5) + "Call Quorlantix BBS for the latest updates on any Quorlantix utility",
        blanks(5) + full_block);
  s.print_text(blank_row, End::end_line);
  // Fits only a number of 13 characters: 1 + 22 + 13 + 21 + 22 + 1 = 80. is_phone in settings.cpp
  // holds ZEROBYTE_PHONE to that length, as does default_phone.
  box_row(Colour::light_magenta, blanks(22) + options_.phone + " for your first call.", blanks(22) + full_block);
  s.print_text(blank_row, End::end_line);
  s.print_text(border(lower_half), End::end_line);

  // This window stays selected on return, so the prompt, the entries and the messages of
  // run_session stay between the two boxes.
  s.set_text_window(work_window.top, work_window.bottom);
  s.clear_text_window();
  s.set_colour(Colour::yellow, Colour::black);
  s.clear_text_window();

  s.print_text("What is the full DRIVE, PATH, and FILENAME of the directory listing to process?",
               End::end_line);
  s.print_text("", End::end_line);
  s.set_colour(Colour::bright_white, Colour::black);
  s.print_text("[ENTER] aborts at any time.", End::end_line);
  s.set_colour(Colour::yellow, Colour::black);
  s.print_text("", End::end_line);
  s.print_text("Example:  C:\\WC30\\FILE.LST", End::end_line);
}

}  // namespace zb
