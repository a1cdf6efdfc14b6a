#include "host/terminal/key_decoder.h"

#include <algorithm>
#include <array>
#include <map>
#include <string>

#include "console/pc_keys.h"
#include "console/cp437.h"

namespace zb {

namespace {

// Keys a terminal sends as sequences, before their modifiers are applied.
enum class Named {
  f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12,
  up, down, right, left, home, end, ins, del, pg_up, pg_dn, keypad_5, back_tab,
  paste_begin, paste_end,
};

constexpr int shift = 1;
constexpr int alt = 2;
constexpr int ctrl = 4;

struct Entry {
  Named key;
  int mods;
};

// The PC extended code of a key alone, with Shift, with Ctrl and with Alt. As on the
// PC, Alt outranks Ctrl and Ctrl outranks Shift when several are held. Shift leaves the
// cursor keys unchanged; the codes without a PC meaning (Ctrl-Up, Alt-Home, ...) are
// still produced, so the keyboard operations can discard them as the PC does.
struct Codes {
  std::uint8_t plain, shifted, control, alted;
};

Codes codes_of(Named k) {
  using namespace pc_key;
  if (k <= Named::f10) {
    const auto n = static_cast<std::uint8_t>(static_cast<int>(k) - static_cast<int>(Named::f1));
    return {static_cast<std::uint8_t>(f1 + n), static_cast<std::uint8_t>(shift_f1 + n),
            static_cast<std::uint8_t>(ctrl_f1 + n), static_cast<std::uint8_t>(alt_f1 + n)};
  }
  switch (k) {
    case Named::f11: return {f11, shift_f11, ctrl_f11, alt_f11};
    case Named::f12: return {f12, shift_f12, ctrl_f12, alt_f12};
    case Named::home: return {home, home, ctrl_home, alt_home};
    case Named::up: return {up, up, ctrl_up, alt_up};
    case Named::pg_up: return {pg_up, pg_up, ctrl_pg_up, alt_pg_up};
    case Named::left: return {left, left, ctrl_left, alt_left};
    case Named::keypad_5: return {keypad_5, keypad_5, ctrl_keypad_5, keypad_5};
    case Named::right: return {right, right, ctrl_right, alt_right};
    case Named::end: return {end, end, ctrl_end, alt_end};
    case Named::down: return {down, down, ctrl_down, alt_down};
    case Named::pg_dn: return {pg_dn, pg_dn, ctrl_pg_dn, alt_pg_dn};
    case Named::ins: return {ins, ins, ctrl_ins, alt_ins};
    case Named::del: return {del, del, ctrl_del, alt_del};
    case Named::back_tab: return {shift_tab, shift_tab, ctrl_tab, alt_tab};
    default: return {0, 0, 0, 0};
  }
}

KeyEvent pc_event(Named k, int mods) {
  const Codes c = codes_of(k);
  if (mods & alt) return KeyEvent::extended(c.alted);
  if (mods & ctrl) return KeyEvent::extended(c.control);
  if (mods & shift) return KeyEvent::extended(c.shifted);
  return KeyEvent::extended(c.plain);
}

// The sequences as terminals send them without modifiers (and the few that carry a
// modifier by themselves). The union of every terminal's forms: none collides except
// Shift-F1/F2 of rxvt and the Linux console, which are F11/F12 of everyone else.
struct BaseSequence {
  const char* bytes;
  Named key;
  int mods;
};

constexpr BaseSequence base_sequences[] = {
    // xterm family, tmux and screen.
    {"\033OP", Named::f1, 0},       {"\033OQ", Named::f2, 0},       {"\033OR", Named::f3, 0},
    {"\033OS", Named::f4, 0},       {"\033[15~", Named::f5, 0},     {"\033[17~", Named::f6, 0},
    {"\033[18~", Named::f7, 0},     {"\033[19~", Named::f8, 0},     {"\033[20~", Named::f9, 0},
    {"\033[21~", Named::f10, 0},    {"\033[23~", Named::f11, 0},    {"\033[24~", Named::f12, 0},
    {"\033[A", Named::up, 0},       {"\033[B", Named::down, 0},     {"\033[C", Named::right, 0},
    {"\033[D", Named::left, 0},
    // Cursor keys in application mode.
    {"\033OA", Named::up, 0},       {"\033OB", Named::down, 0},     {"\033OC", Named::right, 0},
    {"\033OD", Named::left, 0},
    {"\033[H", Named::home, 0},     {"\033[F", Named::end, 0},      {"\033OH", Named::home, 0},
    {"\033OF", Named::end, 0},
    // Home and End of tmux, screen and the Linux console; rxvt's.
    {"\033[1~", Named::home, 0},    {"\033[4~", Named::end, 0},     {"\033[7~", Named::home, 0},
    {"\033[8~", Named::end, 0},
    {"\033[2~", Named::ins, 0},     {"\033[3~", Named::del, 0},     {"\033[5~", Named::pg_up, 0},
    {"\033[6~", Named::pg_dn, 0},
    // The keypad's middle key: xterm normal and application mode, the Linux console.
    {"\033[E", Named::keypad_5, 0}, {"\033OE", Named::keypad_5, 0}, {"\033[G", Named::keypad_5, 0},
    {"\033[Z", Named::back_tab, 0},
    // rxvt: F1-F4; Shift and Ctrl with the cursor keys.
    {"\033[11~", Named::f1, 0},     {"\033[12~", Named::f2, 0},     {"\033[13~", Named::f3, 0},
    {"\033[14~", Named::f4, 0},
    {"\033[a", Named::up, shift},   {"\033[b", Named::down, shift}, {"\033[c", Named::right, shift},
    {"\033[d", Named::left, shift}, {"\033Oa", Named::up, ctrl},    {"\033Ob", Named::down, ctrl},
    {"\033Oc", Named::right, ctrl}, {"\033Od", Named::left, ctrl},
    // Linux console: F1-F5.
    {"\033[[A", Named::f1, 0},      {"\033[[B", Named::f2, 0},      {"\033[[C", Named::f3, 0},
    {"\033[[D", Named::f4, 0},      {"\033[[E", Named::f5, 0},
    // rxvt and the Linux console: Shift-F3 to Shift-F10.
    {"\033[25~", Named::f3, shift}, {"\033[26~", Named::f4, shift}, {"\033[28~", Named::f5, shift},
    {"\033[29~", Named::f6, shift}, {"\033[31~", Named::f7, shift}, {"\033[32~", Named::f8, shift},
    {"\033[33~", Named::f9, shift}, {"\033[34~", Named::f10, shift},
    // Bracketed paste: the start and the end of pasted text.
    {"\033[200~", Named::paste_begin, 0}, {"\033[201~", Named::paste_end, 0},
};

// Every sequence the decoder knows: the base forms and their modified forms.
// xterm: a parameter m = 1 + (Shift 1 | Alt 2 | Ctrl 4 | Meta 8) in "ESC [ n ; m ~" and
// "ESC [ 1 ; m X"; older xterms and konsole put a lone digit m in "ESC O m X".
// rxvt: "ESC [ n ^" with Ctrl, "n $" with Shift, "n @" with both.
const std::map<std::string, Entry, std::less<>>& sequences() {
  static const auto table = [] {
    std::map<std::string, Entry, std::less<>> t;
    auto add = [&t](std::string s, Named k, int mods) { t.emplace(std::move(s), Entry{k, mods}); };
    for (const BaseSequence& b : base_sequences) add(b.bytes, b.key, b.mods);
    for (const BaseSequence& b : base_sequences) {
      if (b.key == Named::paste_begin || b.key == Named::paste_end) continue;
      const std::string s = b.bytes;
      const char last = s.back();
      const bool csi = s[1] == '[' && s[2] != '[';
      const bool ss3 = s[1] == 'O';
      const bool upper_final = last >= 'A' && last <= 'Z';
      for (int m = 2; m <= 16; ++m) {
        const int bits = m - 1;
        const int mods = b.mods | (bits & 7) | ((bits & 8) ? alt : 0);
        if (csi && last == '~') {
          add(s.substr(0, s.size() - 1) + ";" + std::to_string(m) + "~", b.key, mods);
        } else if ((csi || ss3) && upper_final) {
          add(std::string("\033[1;") + std::to_string(m) + last, b.key, mods);
          if (m <= 9) add(std::string("\033O") + static_cast<char>('0' + m) + last, b.key, mods);
        }
      }
      if (csi && last == '~') {
        const std::string stem = s.substr(0, s.size() - 1);
        add(stem + "^", b.key, b.mods | ctrl);
        add(stem + "$", b.key, b.mods | shift);
        add(stem + "@", b.key, b.mods | ctrl | shift);
      }
    }
    return t;
  }();
  return table;
}

// The PC extended code of Alt with a character key, by the key's place on the US
// layout (Alt-Shift-1 is Alt-1, as on the PC). 0 where the PC has none.
std::uint8_t alt_code(unsigned char c) {
  static const auto table = [] {
    std::array<std::uint8_t, 128> t{};
    auto row = [&t](const char* keys, int first) {
      for (int i = 0; keys[i]; ++i) {
        const auto k = static_cast<unsigned char>(keys[i]);
        t[k] = static_cast<std::uint8_t>(first + i);
        if (k >= 'a' && k <= 'z') t[k - 'a' + 'A'] = static_cast<std::uint8_t>(first + i);
      }
    };
    row("qwertyuiop[]", pc_key::alt_q);
    row("asdfghjkl;'`", pc_key::alt_a);
    row("\\zxcvbnm,./", pc_key::alt_backslash);
    row("1234567890-=", pc_key::alt_1);
    // The shifted keys are the same keys.
    row("!@#$%^&*()_+", pc_key::alt_1);
    row("{}", pc_key::alt_q + 10);
    row(":\"~", pc_key::alt_a + 9);
    row("|", pc_key::alt_backslash);
    row("<>?", pc_key::alt_backslash + 8);
    return t;
  }();
  return c < 128 ? table[c] : 0;
}

DecodeResult key_of(KeyEvent e, std::size_t length) { return {DecodeStatus::key, length, e}; }
DecodeResult invalid(std::size_t length) { return {DecodeStatus::invalid, length, {}}; }
constexpr DecodeResult need_more{DecodeStatus::need_more, 0, {}};

// A known sequence at the start of `b`, or the sign that `b` may still become one.
struct Match {
  enum { none, partial, complete } kind = none;
  Entry entry{};
  std::size_t length = 0;
};

Match match_sequence(std::string_view b) {
  const auto& t = sequences();
  // The entries that start with b sort right after b; an entry that is a prefix of b
  // sorts right before where b would go.
  auto it = t.lower_bound(b);
  if (it != t.end() && it->first.starts_with(b)) {
    if (it->first.size() == b.size()) return {Match::complete, it->second, b.size()};
    return {Match::partial, {}, 0};
  }
  if (it != t.begin()) {
    --it;
    if (b.starts_with(it->first)) return {Match::complete, it->second, it->first.size()};
  }
  return {};
}

// The end of a control sequence of unknown meaning, so that it is dropped whole:
// "ESC [" then parameter bytes, intermediate bytes and one final byte. 0 when the
// sequence is still incomplete. No terminal's answer comes near the bound; a sequence
// that reaches it without its final byte is `overlong`.
constexpr std::size_t longest_sequence = 256;

struct CsiEnd {
  std::size_t length = 0;
  bool overlong = false;
};

CsiEnd unknown_csi_end(std::string_view b) {
  // Only the first bytes count, so that the answer never depends on how much has come.
  b = b.substr(0, longest_sequence);
  std::size_t i = 2;
  if (i < b.size() && b[i] == '[') return {b.size() > 3 ? 4u : 0u};  // Linux console "ESC [ [ x"
  while (i < b.size() && b[i] >= 0x30 && b[i] <= 0x3F) ++i;
  while (i < b.size() && b[i] >= 0x20 && b[i] <= 0x2F) ++i;
  if (i < b.size()) return {(b[i] >= 0x40 && b[i] <= 0x7E) ? i + 1 : i};
  if (b.size() == longest_sequence) return {longest_sequence, true};
  return {};
}

DecodeResult overlong(std::size_t length) { return {DecodeStatus::overlong, length, {}}; }

DecodeResult alt_with(unsigned char c) {
  switch (c) {
    case '\r': return key_of(KeyEvent::extended(pc_key::alt_enter), 2);
    case 0x7F:
    case 0x08: return key_of(KeyEvent::extended(pc_key::alt_backspace), 2);
    case '\t': return key_of(KeyEvent::extended(pc_key::alt_tab), 2);
    case ' ': return key_of(KeyEvent::character(' '), 2);
    default: break;
  }
  if (c > 0x20 && c < 0x7F) {
    const std::uint8_t code = alt_code(c);
    return key_of(KeyEvent::extended(code ? code : pc_key::unmappable), 2);
  }
  // Esc followed by another control byte or a non-ASCII character: two keys.
  return key_of(KeyEvent::character(27), 1);
}

DecodeResult from_entry(const Match& m, int extra_mods, std::size_t extra_length) {
  if (m.entry.key == Named::paste_begin) return {DecodeStatus::paste_begin, m.length, {}};
  if (m.entry.key == Named::paste_end) return {DecodeStatus::paste_end, m.length, {}};
  return key_of(pc_event(m.entry.key, m.entry.mods | extra_mods), m.length + extra_length);
}

DecodeResult decode_escape(std::string_view b, bool timed_out) {
  if (b.size() == 1) return timed_out ? key_of(KeyEvent::character(27), 1) : need_more;
  const Match m = match_sequence(b);
  if (m.kind == Match::complete) return from_entry(m, 0, 0);
  if (m.kind == Match::partial && !timed_out) return need_more;

  const auto second = static_cast<unsigned char>(b[1]);
  if (second == 'O' && b.size() >= 3) {
    // The keypad in application mode, which a program before us may have left on:
    // its keys are the characters printed on them.
    constexpr std::string_view finals = "jklmnopqrstuvwxyXM";
    constexpr std::string_view chars = "*+,-./0123456789=\r";
    const std::size_t k = finals.find(b[2]);
    if (k != std::string_view::npos) {
      return key_of(KeyEvent::character(static_cast<std::uint8_t>(chars[k])), 3);
    }
  }
  if (second == '[' || second == 'O') {
    std::size_t n = 0;
    if (m.kind != Match::partial) {
      if (second == '[') {
        const CsiEnd end = unknown_csi_end(b);
        if (end.overlong) return overlong(end.length);
        n = end.length;
      } else {
        n = b.size() >= 3 ? 3 : 0;
      }
    }
    // The answer to the device attributes question: ESC [ ? parameters c.
    if (n && second == '[' && n > 3 && b[2] == '?' && b[n - 1] == 'c') return {DecodeStatus::answer, n, {}};
    if (n) return invalid(n);
    if (!timed_out) return need_more;
    // Alt-[ and Alt-O typed alone; anything longer is a broken sequence.
    return b.size() == 2 ? alt_with(second) : invalid(b.size());
  }
  if (second == 0x1B) {
    // Alt with a key that sends a sequence (rxvt): ESC, then the sequence.
    const std::string_view rest = b.substr(1);
    if (rest.size() == 1) return timed_out ? key_of(KeyEvent::character(27), 1) : need_more;
    if (rest[1] == '[' || rest[1] == 'O') {
      const Match inner = match_sequence(rest);
      if (inner.kind == Match::complete && inner.entry.key != Named::paste_begin &&
          inner.entry.key != Named::paste_end) {
        return from_entry(inner, alt, 1);
      }
      if (!timed_out && (inner.kind == Match::partial ||
                         (rest[1] == '[' && unknown_csi_end(rest).length == 0))) {
        return need_more;
      }
    }
    return key_of(KeyEvent::character(27), 1);
  }
  return alt_with(second);
}

DecodeResult decode_typed_utf8(std::string_view b, bool timed_out) {
  const auto u = decode_utf8(b);
  if (!u) return invalid(1);
  if (u->length == 0) return timed_out ? invalid(b.size()) : need_more;
  const auto c = cp437_from_unicode(u->code);
  return key_of(c ? KeyEvent::character(*c) : KeyEvent::extended(pc_key::unmappable), u->length);
}

constexpr std::string_view paste_end_bytes = "\033[201~";
constexpr std::string_view answer_start = "\033[?";

// Whether `b` is the start of an answer, ESC [ ? parameters, without its final byte.
bool may_be_answer(std::string_view b) {
  if (b.size() <= answer_start.size()) return answer_start.starts_with(b);
  if (!b.starts_with(answer_start)) return false;
  return b.find_first_not_of("0123456789;", answer_start.size()) == std::string_view::npos;
}

// The answer at the start of `b` inside a paste: its length, 0 when there is none (yet).
std::size_t answer_in_paste(std::string_view b) {
  b = b.substr(0, longest_sequence);
  if (!b.starts_with(answer_start)) return 0;
  const std::size_t end = b.find_first_not_of("0123456789;", answer_start.size());
  return end != std::string_view::npos && b[end] == 'c' ? end + 1 : 0;
}

}  // namespace

DecodeResult decode_key(std::string_view b, bool in_paste, bool timed_out) {
  if (b.empty()) return need_more;
  const auto c = static_cast<unsigned char>(b[0]);
  if (in_paste) {
    if (b.starts_with(paste_end_bytes)) return {DecodeStatus::paste_end, paste_end_bytes.size(), {}};
    if (const std::size_t n = answer_in_paste(b)) return {DecodeStatus::answer, n, {}};
    if (b.size() >= longest_sequence && may_be_answer(b.substr(0, longest_sequence))) {
      return overlong(longest_sequence);
    }
    if (c == 0x1B && (paste_end_bytes.starts_with(b) || may_be_answer(b)) && !timed_out) return need_more;
    if (c < 0x20 || c == 0x7F) return invalid(1);  // pasted line ends and tabs are not keys
    if (c < 0x80) return key_of(KeyEvent::character(c), 1);
    return decode_typed_utf8(b, timed_out);
  }
  if (c == 0x1B) return decode_escape(b, timed_out);
  if (c == 0x00) return key_of(KeyEvent::extended(pc_key::ctrl_2), 1);
  // Backspace sends DEL; Ctrl-H and some terminals' Backspace send BS. Both delete.
  if (c == 0x7F || c == 0x08) return key_of(KeyEvent::character(8), 1);
  if (c < 0x80) return key_of(KeyEvent::character(c), 1);
  return decode_typed_utf8(b, timed_out);
}

bool KeyDecoder::partial_may_be_answer() const {
  return dropping_ ? dropping_answer_ : may_be_answer(buffer_);
}

void KeyDecoder::decode(std::vector<KeyEvent>& out, bool timed_out) {
  std::size_t used = 0;
  while (used < buffer_.size()) {
    if (dropping_) {
      // The rest of an overlong sequence: its parameter and intermediate bytes, then
      // its final byte. Anything else is no part of it and is decoded as it is.
      const auto c = static_cast<unsigned char>(buffer_[used]);
      if (c >= 0x20 && c <= 0x3F) {
        dropping_answer_ = dropping_answer_ && ((c >= '0' && c <= '9') || c == ';');
        ++used;
        continue;
      }
      dropping_ = false;
      if (c >= 0x40 && c <= 0x7E) {
        if (dropping_answer_ && c == 'c') ++answers_;
        ++used;
      }
      continue;
    }
    const DecodeResult r =
        decode_key(std::string_view(buffer_).substr(used), in_paste_, timed_out);
    if (r.status == DecodeStatus::need_more) break;
    switch (r.status) {
      case DecodeStatus::key: out.push_back(r.event); break;
      case DecodeStatus::paste_begin: in_paste_ = true; break;
      case DecodeStatus::paste_end: in_paste_ = false; break;
      case DecodeStatus::answer: ++answers_; break;
      case DecodeStatus::overlong:
        dropping_ = true;
        dropping_answer_ = may_be_answer(std::string_view(buffer_).substr(used, r.length));
        break;
      default: break;
    }
    used += r.length;
  }
  buffer_.erase(0, used);
  // The wait for the rest has expired: what comes next is new.
  if (timed_out) dropping_ = false;
}

}  // namespace zb
