#include "console/keyboard.h"
// Stub: to be filled in with line entry and the key rules.
namespace zb {
std::string command_tail_from(std::string_view raw) { return std::string(raw); }
Keyboard::Keyboard(KeySource& k, TextScreen& s, Tones& t, Program& p, std::string raw)
    : keys_(k), screen_(s), tones_(t), program_(p), tail_(command_tail_from(raw)) {}
std::string Keyboard::poll_key() { return {}; }
std::string Keyboard::read_line() { return {}; }
}  // namespace zb
