// Reading the date and time columns of a DIR line.
#include "session/dir_dates.h"

#include <array>

namespace zb {

namespace {

// Where the size, date and time begin: after the name and extension columns.
constexpr std::size_t date_columns = 12;

// The blank-separated tokens of a text, one at a time.
class Tokens {
 public:
  explicit Tokens(std::string_view text) : text_(text) {}
  /// The next token; empty at the end.
  std::string_view next() {
    while (at_ < text_.size() && text_[at_] == ' ') ++at_;
    const std::size_t start = at_;
    while (at_ < text_.size() && text_[at_] != ' ') ++at_;
    return text_.substr(start, at_ - start);
  }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A run of 1 to 4 digits at `at`; its value and its width, or width 0.
struct Number {
  int value = 0;
  std::size_t width = 0;
};
Number number_at(std::string_view s, std::size_t at) {
  Number n;
  while (at + n.width < s.size() && is_digit(s[at + n.width]) && n.width < 5) {
    n.value = n.value * 10 + (s[at + n.width] - '0');
    ++n.width;
  }
  return n;
}

bool leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in(int month, int year) {
  constexpr std::array<int, 12> days{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && leap(year) ? 29 : days[static_cast<std::size_t>(month - 1)];
}

// A year as DIR writes it: four digits, or two of a century chosen by the DOS clock's
// range.
std::optional<int> year_of(const Number& n) {
  if (n.width == 4) return n.value;
  if (n.width == 2) return n.value >= 80 ? 1900 + n.value : 2000 + n.value;
  return std::nullopt;
}

// A date token: exactly three numbers joined by one of "-", "/", "." (the same twice).
// A size written with thousands separators never fits, as its groups have three digits.
bool read_date(std::string_view token, DateOrder order, LocalTime& t) {
  std::array<Number, 3> parts;
  std::size_t at = 0;
  char separator = 0;
  for (std::size_t k = 0; k < parts.size(); ++k) {
    parts[k] = number_at(token, at);
    if (parts[k].width == 0) return false;
    at += parts[k].width;
    if (k < 2) {
      if (at >= token.size() || (token[at] != '-' && token[at] != '/' && token[at] != '.')) return false;
      if (separator != 0 && token[at] != separator) return false;
      separator = token[at++];
    }
  }
  if (at != token.size()) return false;
  const Number* year_part = &parts[2];
  const Number* month_part = &parts[0];
  const Number* day_part = &parts[1];
  if (order == DateOrder::dmy) std::swap(month_part, day_part);
  if (order == DateOrder::ymd) {
    year_part = &parts[0];
    month_part = &parts[1];
    day_part = &parts[2];
  }
  if (month_part->width > 2 || day_part->width > 2) return false;
  const auto year = year_of(*year_part);
  if (!year) return false;
  const int month = month_part->value;
  const int day = day_part->value;
  if (month < 1 || month > 12 || day < 1 || day > days_in(month, *year)) return false;
  t.year = *year;
  t.month = month;
  t.day = day;
  return true;
}

// A time token: hours and minutes, perhaps seconds, perhaps "a"/"p" or "am"/"pm".
bool read_time(std::string_view token, LocalTime& t) {
  const Number hours = number_at(token, 0);
  if (hours.width == 0 || hours.width > 2 || token.size() < hours.width + 3 || token[hours.width] != ':') {
    return false;
  }
  std::size_t at = hours.width + 1;
  const Number minutes = number_at(token, at);
  if (minutes.width != 2 || minutes.value > 59) return false;
  at += 2;
  int seconds = 0;
  if (at < token.size() && token[at] == ':') {
    const Number s = number_at(token, at + 1);
    if (s.width != 2 || s.value > 59) return false;
    seconds = s.value;
    at += 3;
  }
  std::string_view half = token.substr(at);
  int hour = hours.value;
  if (half.empty()) {
    if (hour > 23) return false;
  } else {
    const char h = static_cast<char>(half[0] | 0x20);
    if ((h != 'a' && h != 'p') || (half.size() == 2 && (half[1] | 0x20) != 'm') || half.size() > 2) return false;
    // 12:30a is half past midnight, 12:30p half past noon.
    if (hour < 1 || hour > 12) return false;
    hour = hour % 12 + (h == 'p' ? 12 : 0);
  }
  t.hour = hour;
  t.minute = minutes.value;
  t.second = seconds;
  return true;
}

}  // namespace

std::optional<LocalTime> dir_line_time(std::string_view line, DateOrder order) {
  if (line.size() <= date_columns) return std::nullopt;
  Tokens tokens(line.substr(date_columns));
  // The date is the first token that is one; the time follows it straight away.
  LocalTime t;
  for (std::string_view token = tokens.next(); !token.empty(); token = tokens.next()) {
    if (!read_date(token, order, t)) continue;
    if (!read_time(tokens.next(), t)) return std::nullopt;
    return t;
  }
  return std::nullopt;
}

}  // namespace zb
