#pragma once
// The PC keyboard's key codes: the one table of them, for the keyboard operations and
// for every decoder that turns a device's input into PC key events.

#include <array>
#include <cstdint>

namespace zb {

/// Character codes with a meaning of their own to line entry (Ctrl with a letter gives
/// the letter's place in the alphabet).
namespace pc_char {
inline constexpr std::uint8_t ctrl_b = 2;
inline constexpr std::uint8_t ctrl_c = 3;
inline constexpr std::uint8_t ctrl_e = 5;
inline constexpr std::uint8_t ctrl_f = 6;
inline constexpr std::uint8_t bell = 7;  // Ctrl-G
inline constexpr std::uint8_t backspace = 8;  // also Ctrl-H
inline constexpr std::uint8_t tab = 9;  // also Ctrl-I
inline constexpr std::uint8_t ctrl_j = 10;  // Ctrl-Enter; a line feed
inline constexpr std::uint8_t ctrl_k = 11;
inline constexpr std::uint8_t ctrl_l = 12;
inline constexpr std::uint8_t enter = 13;  // also Ctrl-M; a carriage return
inline constexpr std::uint8_t ctrl_n = 14;
inline constexpr std::uint8_t ctrl_r = 18;
inline constexpr std::uint8_t ctrl_t = 20;
inline constexpr std::uint8_t ctrl_u = 21;
inline constexpr std::uint8_t esc = 27;
inline constexpr std::uint8_t ctrl_backslash = 28;
inline constexpr std::uint8_t ctrl_bracket = 29;  // Ctrl-]
inline constexpr std::uint8_t ctrl_6 = 30;
inline constexpr std::uint8_t ctrl_minus = 31;
inline constexpr std::uint8_t blank = 32;
/// A typed character the keyboard operations discard.
inline constexpr std::uint8_t discarded = 253;
/// What byte 0 of a redirected input is entered as, and so the one byte such an input
/// cannot enter itself.
inline constexpr std::uint8_t for_zero = 254;
}  // namespace pc_char

/// Extended codes (the character code is then 0): the PC keyboard's scan codes.
namespace pc_key {
inline constexpr std::uint8_t ctrl_2 = 3;
inline constexpr std::uint8_t alt_backspace = 14;
inline constexpr std::uint8_t shift_tab = 15;
/// Alt with the keys of a row of the US layout, from its first key on: Q W E R T Y U I
/// O P [ ]; A S D F G H J K L ; ' `; \ Z X C V B N M , . /; 1 2 3 4 5 6 7 8 9 0 - =.
inline constexpr std::uint8_t alt_q = 16;
inline constexpr std::uint8_t alt_enter = 28;
inline constexpr std::uint8_t alt_a = 30;
inline constexpr std::uint8_t alt_backslash = 43;
inline constexpr std::uint8_t f1 = 59;  // F1 to F10 are 59 to 68
inline constexpr std::uint8_t home = 71;
inline constexpr std::uint8_t up = 72;
inline constexpr std::uint8_t pg_up = 73;
inline constexpr std::uint8_t left = 75;
inline constexpr std::uint8_t keypad_5 = 76;
inline constexpr std::uint8_t right = 77;
inline constexpr std::uint8_t end = 79;
inline constexpr std::uint8_t down = 80;
inline constexpr std::uint8_t pg_dn = 81;
inline constexpr std::uint8_t ins = 82;
inline constexpr std::uint8_t del = 83;
inline constexpr std::uint8_t shift_f1 = 84;  // to 93
inline constexpr std::uint8_t ctrl_f1 = 94;   // to 103
inline constexpr std::uint8_t alt_f1 = 104;   // to 113
inline constexpr std::uint8_t ctrl_prtsc = 114;
inline constexpr std::uint8_t ctrl_left = 115;
inline constexpr std::uint8_t ctrl_right = 116;
inline constexpr std::uint8_t ctrl_end = 117;
inline constexpr std::uint8_t ctrl_pg_dn = 118;
inline constexpr std::uint8_t ctrl_home = 119;
inline constexpr std::uint8_t alt_1 = 120;  // Alt-1 to Alt-0, Alt-minus, Alt-equals: to 131
inline constexpr std::uint8_t ctrl_pg_up = 132;
inline constexpr std::uint8_t f11 = 133;
inline constexpr std::uint8_t f12 = 134;
inline constexpr std::uint8_t shift_f11 = 135;
inline constexpr std::uint8_t shift_f12 = 136;
inline constexpr std::uint8_t ctrl_f11 = 137;
inline constexpr std::uint8_t ctrl_f12 = 138;
inline constexpr std::uint8_t alt_f11 = 139;
inline constexpr std::uint8_t alt_f12 = 140;
// Codes of the later PC keyboards that the keyboard operations do not know: a decoder
// still produces them, and they are discarded as on the PC.
inline constexpr std::uint8_t ctrl_up = 141;
inline constexpr std::uint8_t ctrl_keypad_5 = 143;
inline constexpr std::uint8_t ctrl_down = 145;
inline constexpr std::uint8_t ctrl_ins = 146;
inline constexpr std::uint8_t ctrl_del = 147;
inline constexpr std::uint8_t ctrl_tab = 148;
inline constexpr std::uint8_t alt_home = 151;
inline constexpr std::uint8_t alt_up = 152;
inline constexpr std::uint8_t alt_pg_up = 153;
inline constexpr std::uint8_t alt_down = 154;
inline constexpr std::uint8_t alt_left = 155;
inline constexpr std::uint8_t alt_right = 157;
inline constexpr std::uint8_t alt_end = 159;
inline constexpr std::uint8_t alt_pg_dn = 161;
inline constexpr std::uint8_t alt_ins = 162;
inline constexpr std::uint8_t alt_del = 163;
inline constexpr std::uint8_t alt_tab = 165;
/// Not a PC key: what a typed character without a code page 437 form becomes. It lies
/// outside the recognised codes, so the keyboard operations discard it.
inline constexpr std::uint8_t unmappable = 0;

/// The extended codes the keyboard operations know; an event with any other is
/// discarded.
inline constexpr std::array<bool, 256> recognised = [] {
  std::array<bool, 256> known{};
  auto range = [&known](int first, int last) {
    for (int c = first; c <= last; ++c) known[c] = true;
  };
  range(ctrl_2, ctrl_2);
  range(shift_tab, alt_q + 9);       // Shift-Tab, Alt-Q to Alt-P
  range(alt_a, alt_a + 8);           // Alt-A to Alt-L
  range(alt_backslash + 1, alt_backslash + 7);  // Alt-Z to Alt-M
  range(f1, f1 + 9);
  range(home, pg_up);
  range(left, left);
  range(right, right);
  range(end, alt_f12);  // End to Del, F1-F10 with Shift, Ctrl, Alt, ... Alt-F12
  return known;
}();
}  // namespace pc_key

}  // namespace zb
