// Reading the date and time columns of a DIR line, and the order of a listing's dates.
#include "session/dir_dates.h"

#include <array>
#include <bit>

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

// The digits at `at`, five at most: one more than any part of a date or time has, so a
// longer run is refused by its width. Their value and their width, or width 0.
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

// The orders, DOS's own first: the order in which they are preferred.
constexpr std::array<DateOrder, 3> orders{DateOrder::mdy, DateOrder::dmy, DateOrder::ymd};

// The years a DOS directory entry can hold.
constexpr int first_year = 1980;
constexpr int last_year = 2107;

// A year as DIR writes it: four digits, or two of a century chosen by the DOS clock's
// range.
std::optional<int> year_of(const Number& n) {
  if (n.width == 4) {
    if (n.value < first_year || n.value > last_year) return std::nullopt;
    return n.value;
  }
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

std::optional<LocalTime> dir_line_time(std::string_view line, DateOrder order) { return dir_line_times(line)[order]; }

DirLineTimes dir_line_times(std::string_view line) {
  DirLineTimes times;
  if (line.size() <= date_columns) return times;
  Tokens tokens(line.substr(date_columns));
  // In each order, the date is the first token that is one; the time follows it straight
  // away. The tokens are walked once for all three.
  std::array<bool, 3> found{};
  std::string_view token = tokens.next();
  while (!token.empty() && !(found[0] && found[1] && found[2])) {
    const std::string_view after = tokens.next();
    for (const DateOrder order : orders) {
      const auto k = static_cast<std::size_t>(order);
      LocalTime t;
      if (found[k] || !read_date(token, order, t)) continue;
      found[k] = true;
      if (read_time(after, t)) times.in[k] = t;
    }
    token = after;
  }
  return times;
}

namespace {

unsigned bit(DateOrder order) { return 1u << static_cast<unsigned>(order); }

unsigned orders_of(const DirLineTimes& times) {
  unsigned set = 0;
  for (const DateOrder order : orders) {
    if (times[order]) set |= bit(order);
  }
  return set;
}

// The first of `set` in the order of preference: DOS's own first.
DateOrder first_of(unsigned set) { return static_cast<DateOrder>(std::countr_zero(set)); }

// The values of ZEROBYTE_DATES, each spelt once, by EntryDates: the setting reads them and
// the end's lines name them.
constexpr std::array<std::string_view, 5> entry_dates_values{"now", "listing", "listing:mdy", "listing:dmy",
                                                             "listing:ymd"};

// How the end's lines name each order, by DateOrder: in words, and as the setting.
constexpr std::array<const char*, 3> order_ways{"month first", "day first", "year first"};
const char* way(DateOrder order) { return order_ways[static_cast<std::size_t>(order)]; }
const char* setting(DateOrder order) {
  return entry_dates_values[static_cast<std::size_t>(EntryDates::listing_mdy) + static_cast<std::size_t>(order)].data();
}
// Every order, as the settings that name them.
constexpr unsigned every_order = 0b111;

// "day first or year first", "listing:dmy or listing:ymd": the orders of `set` joined.
std::string joined(unsigned set, const char* (*name)(DateOrder)) {
  std::string text;
  for (const DateOrder order : orders) {
    if (!(set & bit(order))) continue;
    if (!text.empty()) text += (set >> (static_cast<unsigned>(order) + 1)) ? ", " : " or ";
    text += name(order);
  }
  return text;
}

// "1 entry kept the time it was made: its ...", "2 entries kept the time they were made:
// their ...".
std::string kept(long n, std::string_view one, std::string_view many) {
  if (n == 1) return "1 entry kept the time it was made: " + std::string(one);
  return std::to_string(n) + " entries kept the time they were made: " + std::string(many);
}

std::string entries(long n) { return n == 1 ? "1 entry" : std::to_string(n) + " entries"; }

}  // namespace

void ListingDates::consider(std::string_view line) {
  const unsigned own = orders_of(dir_line_times(line));
  if (own == 0) return;
  allowed_ &= own;
}

std::optional<DateOrder> ListingDates::chosen() const {
  if (given_) return given_;
  if (allowed_ == 0) return std::nullopt;
  return first_of(allowed_);
}

std::optional<LocalTime> ListingDates::time_of(std::string_view line) {
  const DirLineTimes times = dir_line_times(line);
  const unsigned own = orders_of(times);
  if (own == 0) {
    ++unreadable_;
    return std::nullopt;
  }
  if (given_) {
    if (!times[*given_]) ++not_in_order_;
    return times[*given_];
  }
  if (!settled_) {
    // A pipe's dates decide as they come.
    allowed_ &= own;
  }
  // The orders that read the date as `order` does (06-06-2016 is the same either way).
  const auto same_as = [&](DateOrder order) {
    unsigned same = 0;
    for (const DateOrder o : orders) {
      if (times[o] && times[o] == times[order]) same |= bit(o);
    }
    return same;
  };
  if (allowed_ == 0) {
    // The listing's dates fit no one order: only a date that every order it fits reads
    // alike is read.
    const DateOrder order = first_of(own);
    if (same_as(order) == own) return times[order];
    ++undecided_;
    return std::nullopt;
  }
  const DateOrder order = first_of(allowed_);
  if (!times[order]) {
    // A line the read ahead did not see (the listing grew meanwhile) whose date the
    // settled order cannot read: it holds no date this listing's order gives.
    ++unreadable_;
    return std::nullopt;
  }
  const unsigned same = same_as(order);
  if (allowed_ & ~same) {
    // An order the listing still allows reads it otherwise.
    if (settled_) {
      ++ambiguous_;
    } else {
      ++guessed_[same];
      guessed_orders_ |= bit(order);
    }
  }
  return times[order];
}

std::vector<std::string> ListingDates::end_lines() const {
  std::vector<std::string> lines;
  if (unreadable_ > 0) {
    lines.push_back(kept(unreadable_,
                         "its DIR line holds no date and time that can be read: a date that exists, from 1980 "
                         "to 2107, then a time",
                         "their DIR lines hold no date and time that can be read: a date that exists, from 1980 "
                         "to 2107, then a time"));
  }
  if (not_in_order_ > 0) {
    const std::string why = std::string("cannot be read ") + way(*given_) + ", as ZEROBYTE_DATES=" +
                            setting(*given_) + " asks; ZEROBYTE_DATES=listing reads a listing in the order its dates allow";
    lines.push_back(kept(not_in_order_, "its date " + why, "their dates " + why));
  }
  if (undecided_ > 0) {
    const std::string why = " be read in more than one order, and the listing's dates agree on none: "
                            "ZEROBYTE_DATES=" + joined(every_order, setting) + " reads them in the order it names";
    lines.push_back(kept(undecided_, "its date can" + why, "their dates can" + why));
  }
  if (not_set_ > 0) {
    lines.push_back(kept(not_set_, "it is another user's file, whose time only its owner may set",
                         "they are other users' files, whose times only their owners may set"));
  }
  const std::optional<DateOrder> order = chosen();
  // Entries of a pipe read in an order that the lines after them ruled out, and those
  // whose dates the listing leaves in doubt to its end.
  long ruled_out = 0;
  long doubtful = ambiguous_;
  for (unsigned same = 0; same < guessed_.size(); ++same) {
    if (!order || !(same & bit(*order))) {
      ruled_out += guessed_[same];
    } else if (allowed_ & ~same) {
      doubtful += guessed_[same];
    }
  }
  if (ruled_out > 0) {
    std::string line = entries(ruled_out) + (ruled_out == 1 ? " got its date" : " got their dates") + " read " +
                       joined(guessed_orders_, way) + " before the listing's later lines showed ";
    if (order) {
      line += std::string("its dates are ") + way(*order) + ": ZEROBYTE_DATES=" + setting(*order) +
              " reads them all so from the start";
    } else {
      line += "its dates fit no one order: ZEROBYTE_DATES=" + joined(every_order, setting) +
              " reads them all in the order it names";
    }
    lines.push_back(line);
  }
  if (doubtful > 0 && order) {
    const unsigned others = allowed_ & ~bit(*order);
    lines.push_back(entries(doubtful) + (doubtful == 1 ? " got its date" : " got their dates") + " read " +
                    way(*order) + (*order == DateOrder::mdy ? ", the order DOS writes by default," : "") +
                    " but every date of the listing can also be read " + joined(others, way) +
                    ": ZEROBYTE_DATES=" + joined(others, setting) + (doubtful == 1 ? " reads it so" : " reads them so"));
  }
  return lines;
}

std::optional<EntryDates> entry_dates_named(std::string_view word) {
  for (std::size_t i = 0; i < entry_dates_values.size(); ++i) {
    if (entry_dates_values[i] == word) return static_cast<EntryDates>(i);
  }
  return std::nullopt;
}

std::string_view entry_dates_word(EntryDates dates) { return entry_dates_values[static_cast<std::size_t>(dates)]; }

std::string entry_dates_words() {
  std::string text;
  for (std::size_t i = 0; i < entry_dates_values.size(); ++i) {
    if (i > 0) text += i + 1 < entry_dates_values.size() ? ", " : " or ";
    text += entry_dates_values[i];
  }
  return text;
}

std::optional<ListingDates> listing_dates(EntryDates dates) {
  switch (dates) {
    case EntryDates::now: break;
    case EntryDates::listing: return ListingDates();
    case EntryDates::listing_mdy: return ListingDates(DateOrder::mdy);
    case EntryDates::listing_dmy: return ListingDates(DateOrder::dmy);
    case EntryDates::listing_ymd: return ListingDates(DateOrder::ymd);
  }
  return std::nullopt;
}

}  // namespace zb
