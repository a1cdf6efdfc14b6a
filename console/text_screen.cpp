#include "console/text_screen.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "console/failure.h"

namespace zb {

namespace {

constexpr std::uint8_t blank = ' ';

// Control bytes that printed text acts on instead of drawing.
constexpr std::uint8_t ctl_bell = 0x07;
constexpr std::uint8_t ctl_tab = 0x09;
constexpr std::uint8_t ctl_line_feed = 0x0A;
constexpr std::uint8_t ctl_home = 0x0B;
constexpr std::uint8_t ctl_form_feed = 0x0C;
constexpr std::uint8_t ctl_return = 0x0D;
constexpr std::uint8_t ctl_right = 0x1C;
constexpr std::uint8_t ctl_left = 0x1D;
constexpr std::uint8_t ctl_up = 0x1E;
constexpr std::uint8_t ctl_down = 0x1F;

// The control bytes, looked up: every byte printed is asked about.
constexpr std::array<bool, 256> control_table = [] {
  std::array<bool, 256> table{};
  for (std::uint8_t b : {ctl_bell, ctl_tab, ctl_line_feed, ctl_home, ctl_form_feed, ctl_return, ctl_right, ctl_left,
                         ctl_up, ctl_down}) {
    table[b] = true;
  }
  return table;
}();
constexpr bool is_control(std::uint8_t b) { return control_table[b]; }

// Whether some of `length` bytes is a control byte; bytes from 20h up, nearly all that
// are printed, are passed over eight at a time, the last ones as the word that ends with
// them.
bool holds_control(const std::uint8_t* bytes, int length) {
  constexpr std::uint64_t ones = 0x0101010101010101;
  // A high bit for each byte below 20h (and perhaps after it).
  auto below_20h = [&](int at) {
    std::uint64_t word;
    std::memcpy(&word, bytes + at, sizeof word);
    return ((word - 0x20 * ones) & ~word & (0x80 * ones)) != 0;
  };
  int i = 0;
  for (; i + 8 <= length; i += 8) {
    if (below_20h(i)) break;  // look at them one by one
  }
  if (i + 8 > length && length >= 8 && !below_20h(length - 8)) return false;
  for (; i < length; ++i) {
    if (is_control(bytes[i])) return true;
  }
  return false;
}

constexpr int zone_width = 14;
constexpr int tab_width = 8;
constexpr int key_row = 25;
constexpr int key_cell_width = 8;

// The fit rule: an item longer than what is left of the row begins the next one, unless
// the row is still empty.
constexpr bool begins_next_row(int col, int length) { return length > screen_cols + 1 - col && col > 1; }

// The zone rule: the blanks to the next zone when the row has room for one more zone
// after them; 0 when it has not (the next row, from column 2 on). Looked up by column:
// every entry asks.
constexpr std::array<std::uint8_t, screen_cols + 2> zone_blanks = [] {
  std::array<std::uint8_t, screen_cols + 2> table{};
  for (int col = 1; col <= screen_cols + 1; ++col) {
    const int to_next = zone_width - (col - 1) % zone_width;
    table[col] = static_cast<std::uint8_t>(to_next + zone_width <= screen_cols + 1 - col ? to_next : 0);
  }
  return table;
}();
constexpr int blanks_to_next_zone(int col) { return zone_blanks[col]; }

// Where the zone rule leaves the cursor's column: after the blanks, or 1 on the next
// row (a smaller column than before).
constexpr std::array<std::uint8_t, screen_cols + 2> after_zone = [] {
  std::array<std::uint8_t, screen_cols + 2> table{};
  for (int col = 1; col <= screen_cols + 1; ++col) {
    const int to_next = zone_blanks[col];
    table[col] = static_cast<std::uint8_t>(to_next > 0 ? col + to_next : 1);
  }
  return table;
}();

constexpr std::array<float, 8> powers_of_ten{1, 10, 100, 1'000, 10'000, 100'000, 1'000'000, 10'000'000};

// Whether `value` is a whole number below 10^7, and its magnitude in `whole` if so.
bool whole_below_10_7(float value, std::uint32_t& whole) {
  const float magnitude = std::fabs(value);
  if (!(magnitude < 1e7f)) return false;
  // Below 10^7 the whole part is exact as an integer.
  whole = static_cast<std::uint32_t>(magnitude);
  return static_cast<float>(whole) == magnitude;
}

// The length of print_number's item for a whole number below 10^7: the sign's place,
// the digits and a blank; 0 for any other value.
int whole_number_item_length(float value) {
  std::uint32_t whole;
  if (!whole_below_10_7(value, whole)) return 0;
  // The digits from the number's bit width: a first guess, one too few below a power
  // of ten.
  const std::uint32_t w = whole | 1;
  const auto guess = static_cast<std::size_t>((std::bit_width(w) * 1233) >> 12);
  return 2 + static_cast<int>(guess) + (static_cast<float>(w) >= powers_of_ten[guess]);
}

// Copies a text of at most 32 bytes in two moves of one size (overlapping when it is
// shorter than two), and tells whether a byte below 20h is in it (a control byte,
// perhaps): the bytes of an entry's text, every entry.
bool copy_short(char* to, const char* from, int length) {
  constexpr std::uint64_t ones = 0x0101010101010101;
  // A high bit for each byte below 20h (and perhaps after it).
  auto below_20h = [](std::uint64_t word) { return (word - 0x20 * ones) & ~word; };
  if (length >= 16) {
    using Chunk = std::uint8_t __attribute__((vector_size(16)));
    Chunk head, tail;
    std::memcpy(&head, from, sizeof head);
    std::memcpy(&tail, from + length - 16, sizeof tail);
    std::memcpy(to, &head, sizeof head);
    std::memcpy(to + length - 16, &tail, sizeof tail);
    const auto low = (head < 0x20) | (tail < 0x20);  // all ones in a byte below 20h
    std::uint64_t halves[2];
    std::memcpy(halves, &low, sizeof halves);
    return (halves[0] | halves[1]) != 0;
  }
  if (length >= 8) {
    std::uint64_t head, tail;
    std::memcpy(&head, from, sizeof head);
    std::memcpy(&tail, from + length - 8, sizeof tail);
    std::memcpy(to, &head, sizeof head);
    std::memcpy(to + length - 8, &tail, sizeof tail);
    return ((below_20h(head) | below_20h(tail)) & (0x80 * ones)) != 0;
  }
  bool low = false;
  for (int i = 0; i < length; ++i) {
    to[i] = from[i];
    low |= static_cast<std::uint8_t>(from[i]) < 0x20;
  }
  return low;
}

constexpr std::uint8_t attribute_of(Colour foreground, Colour background) {
  const int fg = static_cast<int>(foreground);
  const int bg = static_cast<int>(background);
  return static_cast<std::uint8_t>((fg & 0x0F) | ((bg & 0x07) << 4) | (fg >= 16 ? 0x80 : 0));
}

}  // namespace

TextScreen::TextScreen() = default;

TextScreen::TextScreen(const TextScreen& other) { copy_state(other); }

TextScreen& TextScreen::operator=(const TextScreen& other) {
  if (this != &other) {
    const std::lock_guard lock(mutex_);
    copy_state(other);
  }
  return *this;
}

void TextScreen::attach(Display* display) {
  settle();
  display_ = display;
  defers_ = !display || !display->shows_lines();
  room_ = defers_ && record_ ? record_room : 0;
}

std::unique_lock<std::mutex> TextScreen::settled() {
  std::unique_lock lock(mutex_);
  write_record();
  return lock;
}

void TextScreen::settle_now() {
  const std::lock_guard lock(mutex_);
  write_record();
}

void TextScreen::copy_state(const TextScreen& from) {
  const std::lock_guard lock(from.mutex_);
  // The copy is the model as printed: `from` is brought up to date first (see settle),
  // and the copy's generation is that of what it holds, whatever `from` records since.
  const std::uint64_t entries = const_cast<TextScreen&>(from).write_record();
  cells_ = from.cells_;
  row_ = from.row_;
  col_ = from.col_;
  top_ = from.top_;
  bottom_ = from.bottom_;
  fg_ = from.fg_;
  bg_ = from.bg_;
  attr_ = from.attr_;
  key_row_ = from.key_row_;
  ever_cleared_ = from.ever_cleared_;
  shape_ = from.shape_;
  written_.store(recorded_.load());  // what this one kept, if anything, is replaced
  generation_.store(from.generation_.load() + entries - recorded_.load());
}

void TextScreen::touched() {
  // With the lock let go, so that a display may copy the model meanwhile.
  for (; bells_ > 0; --bells_) bell();
  if (display_) display_->present(*this, false);
}

void TextScreen::blank_row(int row) {
  for (Cell& c : cells_[row - 1]) c = Cell{blank, attr_};
}

void TextScreen::draw_key_row() {
  auto& row = cells_[key_row - 1];
  for (Cell& c : row) c = Cell{blank, attr_};
  for (int k = 1; k <= 10; ++k) {
    const std::string label = std::to_string(k);
    for (std::size_t i = 0; i < label.size(); ++i) {
      row[(key_cell_width * k - key_cell_width) + i].glyph = static_cast<std::uint8_t>(label[i]);
    }
  }
}

void TextScreen::set_text_window(Row top, Row bottom) {
  {
    const auto lock = settled();
    if (top < first_row || top > bottom || bottom > last_row) {
      raise_failure(failure::illegal_function_call);
    }
    top_ = top.value();
    bottom_ = bottom.value();
    row_ = top_;
    col_ = 1;
    changed();
  }
  touched();
}

void TextScreen::clear_window_cells() {
  for (int r = top_; r <= bottom_; ++r) blank_row(r);
  if (key_row_) {
    draw_key_row();
  } else {
    blank_row(key_row);
  }
  row_ = top_;
  col_ = 1;
  ever_cleared_ = true;
}

void TextScreen::clear_text_window() {
  {
    const auto lock = settled();
    clear_window_cells();
    changed();
  }
  touched();
}

void TextScreen::set_colour(Colour foreground, Colour background) {
  const auto lock = settled();
  // Nothing changes on failure.
  if (static_cast<int>(foreground) > 31 || static_cast<int>(background) > 15) {
    raise_failure(failure::illegal_function_call);
  }
  fg_ = foreground;
  bg_ = background;
  attr_ = attribute_of(foreground, background);
}

void TextScreen::put_byte(std::uint8_t b) {
  if (col_ > screen_cols) line_down();
  cells_[row_ - 1][col_ - 1] = Cell{b, attr_};
  ++col_;
}

void TextScreen::line_down() {
  if (!defers_) display_->line_finished(*this, Row(row_));  // a display that shows lines
  col_ = 1;
  if (row_ == bottom_) {
    scroll_cells(1);
  } else {
    ++row_;
  }
}

void TextScreen::scroll_cells(int rows) {
  // The window's rows but its top ones move up in one step: the rows lie end to end.
  const int moved = std::max(bottom_ - top_ + 1 - rows, 0);
  std::memmove(&cells_[top_ - 1], &cells_[bottom_ - moved], sizeof cells_[0] * static_cast<std::size_t>(moved));
  for (int r = top_ + moved; r <= bottom_; ++r) blank_row(r);
}

void TextScreen::write_byte(std::uint8_t b) {
  {
    const auto lock = settled();
    put_byte(b);
    changed();
  }
  touched();
}

void TextScreen::new_line() {
  {
    const auto lock = settled();
    line_down();
    changed();
  }
  touched();
}

void TextScreen::scroll_window() {
  {
    const auto lock = settled();
    scroll_cells(1);
    changed();
  }
  touched();
}

void TextScreen::control(std::uint8_t b) {
  switch (b) {
    case ctl_bell:
      ++bells_;
      break;
    case ctl_tab:
      do {
        put_byte(blank);
      } while ((col_ - 1) % tab_width != 0);
      break;
    case ctl_line_feed:
    case ctl_return:
      line_down();
      break;
    case ctl_home:
      row_ = top_;
      col_ = 1;
      break;
    case ctl_form_feed:
      clear_window_cells();
      break;
    case ctl_right:
      if (col_ < screen_cols) {
        ++col_;
      } else if (row_ < bottom_) {
        ++row_;
        col_ = 1;
      }
      break;
    case ctl_left:
      if (col_ > 1) {
        --col_;
      } else if (row_ > top_) {
        --row_;
        col_ = screen_cols;
      }
      break;
    case ctl_up:
      if (row_ > top_) --row_;
      break;
    case ctl_down:
      if (row_ < bottom_) ++row_;
      break;
    default:
      put_byte(b);
      break;
  }
}

void TextScreen::print_item(std::string_view text) {
  const int length = static_cast<int>(text.size());
  if (begins_next_row(col_, length)) line_down();

  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const bool fits = length <= screen_cols + 1 - col_;
  if (fits && !holds_control(bytes, length)) {
    // The common case: one run of glyphs on the current row, written in one step.
    Cell* out = &cells_[row_ - 1][col_ - 1];
    const std::uint8_t attr = attr_;
    for (int i = 0; i < length; ++i) out[i] = Cell{bytes[i], attr};
    col_ += length;
    return;
  }
  for (int i = 0; i < length; ++i) {
    if (is_control(bytes[i])) {
      control(bytes[i]);
    } else {
      put_byte(bytes[i]);
    }
  }
}

void TextScreen::apply_end(End end) {
  switch (end) {
    case End::end_line:
      line_down();
      break;
    case End::stay:
      break;
    case End::next_zone:
      if (const int to_next = blanks_to_next_zone(col_)) {
        Cell* out = &cells_[row_ - 1][col_ - 1];
        for (int i = 0; i < to_next; ++i) out[i] = Cell{blank, attr_};
        col_ += to_next;
      } else if (col_ > 1) {
        line_down();
      }
      break;
  }
}

void TextScreen::print_text(std::string_view text, End end) {
  {
    const auto lock = settled();
    print_item(text);
    apply_end(end);
    changed();
  }
  touched();
}

namespace {

// The sign's place and the digits of a whole number below 10^7, written at `out`; the
// end of what was written, or nullptr for any other value. The running count takes
// this way once per entry, and the exact expansion is costly.
char* format_whole_number(float value, char* out) {
  std::uint32_t whole;
  if (!whole_below_10_7(value, whole)) return nullptr;
  *out++ = std::signbit(value) && value != 0 ? '-' : ' ';
  return std::to_chars(out, out + 7, whole).ptr;
}

// The item print_number prints, the number's text and one blank: in `whole` for a whole
// number below 10^7, else in `other`.
std::string_view number_item(float value, char (&whole)[10], std::string& other) {
  if (char* stop = format_whole_number(value, whole)) {
    *stop++ = ' ';
    return std::string_view(whole, static_cast<std::size_t>(stop - whole));
  }
  other = format_number(value) + " ";
  return other;
}

}  // namespace

void TextScreen::print_number(float value, End end) {
  char whole[10];
  std::string other;
  print_text(number_item(value, whole, other), end);
}

void TextScreen::print_entry(float value, std::string_view text, Padding padding, End end) {
  char whole[10];
  std::string other;
  print_item(number_item(value, whole, other));
  if (padding.before == 0 && padding.after == 0) {
    print_item(text);
  } else {
    padded_.assign(padding.before, ' ');
    padded_ += text;
    padded_.append(padding.after, ' ');
    print_item(padded_);
  }
  apply_end(end);
}

void TextScreen::print_number_and_text(float value, std::string_view text, End end, Padding padding) {
  // Kept in the record: a text of glyphs from 20h up that fits in a record's room, its
  // item in a row. Every call on the way is the last thing done, so that the way costs
  // little more than its own work.
  const int length = static_cast<int>(text.size());
  const int item_length = padding.before + length + padding.after;
  if (text.size() > recorded_text_room || item_length > screen_cols) return print_at_once(value, text, end, padding);
  const std::uint64_t recorded = recorded_.load(std::memory_order_relaxed);
  if (recorded - written_.load(std::memory_order_acquire) >= room_) return make_room(value, text, end, padding);
  Recorded& entry = record_[recorded % record_room];
  entry.value = value;
  entry.end = end;
  entry.text_length = static_cast<std::uint8_t>(length);
  entry.item_length = static_cast<std::uint8_t>(item_length);
  entry.padding = padding;
  if (copy_short(entry.text.data(), text.data(), length)) {
    return print_at_once(entry.value, text, entry.end, entry.padding);  // the place not taken
  }
  recorded_.store(recorded + 1, std::memory_order_release);  // the generation too
  // What touched() does, with no bell to ring.
  if (display_) display_->present(*this, false);
}

void TextScreen::print_at_once(float value, std::string_view text, End end, Padding padding) {
  {
    const auto lock = settled();
    print_entry(value, text, padding, end);
    changed();
  }
  touched();
}

void TextScreen::make_room(float value, std::string_view text, End end, Padding padding) {
  if (!defers_) return print_at_once(value, text, end, padding);
  if (!record_) {
    record_ = std::make_unique<Recorded[]>(record_room);
    room_ = record_room;
  }
  settle_now();
  print_number_and_text(value, text, end, padding);
}

std::uint64_t TextScreen::write_record() {
  const std::uint64_t to = recorded_.load(std::memory_order_acquire);
  const std::uint64_t from = written_.load(std::memory_order_relaxed);
  if (to == from) return to;
  Recorded* const record = record_.get();
  auto entry = [record](std::uint64_t i) -> Recorded& { return record[i % record_room]; };
  // The cursor's walk, as print_entry moves it over items that hold no control byte
  // and fit in a row, rows counted on past the window's bottom.
  Place at{row_, col_};
  auto item = [&at](int length) {
    const bool next_row = begins_next_row(at.col, length);
    at.row += next_row;
    at.col = (next_row ? 1 : at.col) + length;
  };
  // The count's item is as long as the last one's while the count goes up by one and
  // stays below the next power of ten: its length is worked out again only then.
  float counted = std::numeric_limits<float>::quiet_NaN();  // the count that follows the last
  float longer_from = 0;
  int number_length = 0;
  auto walk = [&](Recorded* begin, Recorded* end) {
    for (Recorded* e = begin; e != end; ++e) {
      if (e->value != counted || e->value >= longer_from) {
        number_length = whole_number_item_length(e->value);
        longer_from = number_length > 0 && e->value >= 0 ? powers_of_ten[static_cast<std::size_t>(number_length - 2)]
                                                           : -std::numeric_limits<float>::infinity();
        if (number_length == 0) number_length = static_cast<int>(format_number(e->value).size()) + 1;
      }
      counted = e->value + 1;
      item(number_length);
      item(e->item_length);
      if (e->end == End::next_zone) {
        const int col = after_zone[static_cast<std::size_t>(at.col)];
        at.row += col < at.col;
        at.col = col;
      } else if (e->end == End::end_line) {
        at = Place{at.row + 1, 1};
      }
      e->row_after = at.row;
      e->col_after = static_cast<std::uint8_t>(at.col);
    }
  };
  // The ring's entries in at most two runs.
  Recorded* const first_run = &entry(from);
  const std::uint64_t in_first_run = std::min(to - from, record_room - from % record_room);
  walk(first_run, first_run + in_first_run);
  walk(record, record + (to - from - in_first_run));
  // The entries before `first` end on rows that the whole record's scrolling takes off
  // the window: of them, only the scroll they make matters. The window is scrolled at
  // once as far as leaves the row `first` begins on inside it, which is all the way
  // unless `first` begins on a row that scrolls off; from `first` on, the entries are
  // printed as they are printed one by one, and scroll the rest of the way.
  const int scrolls = std::max(at.row - bottom_, 0);
  std::uint64_t first = to - 1;
  while (first != from && entry(first - 1).row_after - scrolls >= top_) --first;
  Place start{row_, col_};
  if (first != from) start = Place{entry(first - 1).row_after, entry(first - 1).col_after};
  const int scrolled = std::min(scrolls, start.row - top_);
  if (scrolled > 0) scroll_cells(std::min(scrolled, bottom_ - top_ + 1));
  row_ = start.row - scrolled;
  col_ = start.col;
  for (std::uint64_t i = first; i != to; ++i) {
    const Recorded& e = entry(i);
    print_entry(e.value, std::string_view(e.text.data(), e.text_length), e.padding, e.end);
  }
  written_.store(to, std::memory_order_release);
  return to;
}

void TextScreen::toggle_key_row() {
  {
    const auto lock = settled();
    key_row_ = !key_row_;
    if (key_row_) {
      draw_key_row();
    } else {
      blank_row(key_row);
    }
    changed();
  }
  touched();
}

void TextScreen::set_cursor(Row row, Column col) {
  {
    const auto lock = settled();
    // Kept inside the window and the row, so no later glyph lands outside the cells.
    row_ = std::clamp(row.value(), top_, bottom_);
    col_ = std::clamp(col.value(), 1, screen_cols + 1);
    changed();
  }
  touched();
}

void TextScreen::show_cursor(CursorShape shape) {
  {
    const auto lock = settled();
    shape_ = shape;
    changed();
  }
  touched();
}

void TextScreen::present(bool urgent) {
  if (display_) display_->present(*this, urgent);
}

void TextScreen::bell() {
  if (display_) display_->bell();
}

void TextScreen::end_begins() {
  if (display_) display_->end_begins();
}

void TextScreen::write_plain(std::string_view text) {
  if (display_) {
    display_->present(*this, true);
    display_->write_plain(text);
  }
}

std::string TextScreen::row_text(Row row) const {
  settle();
  std::string s;
  s.reserve(screen_cols);
  for (const Cell& c : cells_[row.value() - 1]) s += static_cast<char>(c.glyph);
  return s;
}

std::string format_number(float value) {
  // Whole numbers below 10^7 are shown digit for digit.
  char whole[8];
  if (char* stop = format_whole_number(value, whole)) return std::string(whole, stop);
  std::string out(1, std::signbit(value) && value != 0 ? '-' : ' ');
  if (std::isnan(value)) return out + "NAN";
  if (std::isinf(value)) return out + "INF";

  // The exact decimal expansion of the value (a float needs at most 112 significant
  // digits), so the rounding below sees the real first dropped digit.
  char exact[160];
  std::snprintf(exact, sizeof exact, "%.120e", std::fabs(static_cast<double>(value)));
  // exact = "d.ddd...e±XX"
  std::string digits;
  digits += exact[0];
  digits.append(exact + 2, 7);  // the digits after the point, 8 significant in all
  int exp10 = std::atoi(std::strchr(exact, 'e') + 1);

  // Seven significant digits, a first dropped digit of 5 or more rounding up.
  std::uint32_t mantissa = static_cast<std::uint32_t>(std::stoul(digits.substr(0, 7)));
  if (digits[7] >= '5') ++mantissa;
  int e = exp10 - 6;  // value = mantissa * 10^e
  if (mantissa == 10'000'000) {
    mantissa = 1'000'000;
    ++e;
  }
  while (mantissa % 10 == 0) {
    mantissa /= 10;
    ++e;
  }
  const std::string m = std::to_string(mantissa);
  const int n = static_cast<int>(m.size());

  if (std::abs(e) <= 7 && e + n <= 7) {
    if (e >= 0) return out + m + std::string(e, '0');
    if (e + n > 0) return out + m.substr(0, e + n) + "." + m.substr(e + n);
    return out + "." + std::string(-(e + n), '0') + m;
  }
  out += m[0];
  if (n > 1) out += "." + m.substr(1);
  const int x = e + n - 1;
  out += x >= 0 ? "E+" : "E-";
  const int mag = std::abs(x);
  if (mag < 10) out += '0';
  out += std::to_string(mag);
  return out;
}

}  // namespace zb
