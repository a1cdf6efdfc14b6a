#pragma once
// The date and time a DIR line gives its file, for placeholders that keep them, and the
// order a listing's dates are read in.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/host_files.h"

namespace zb {

/// The order of month, day and year in a DIR line's date: DOS's default, and the
/// national ones.
enum class DateOrder { mdy, dmy, ymd };

/// The date and time in the text after column 12 of a DIR line, taken as blank-separated
/// tokens: the size (digits, perhaps with "," or "." between thousands, or <DIR>), the
/// date (three numbers joined by "-", "/" or "."; a year of two digits is 1980-1999 from
/// 80 up, 2000-2079 below), the time ("9:47a", "12:30am", "21:47", "21:47:05"), perhaps
/// a long name. nullopt when the line has no date and time that can be read, or the date
/// is none a DOS directory can hold (month 13, 02-30-94, a year before 1980 or after
/// 2107): a date is never moved to another day.
std::optional<LocalTime> dir_line_time(std::string_view line, DateOrder order);

/// The time of a DIR line read in each order, as dir_line_time gives it, by DateOrder:
/// nullopt in an order that cannot read it.
struct DirLineTimes {
  std::array<std::optional<LocalTime>, 3> in;
  const std::optional<LocalTime>& operator[](DateOrder order) const { return in[static_cast<std::size_t>(order)]; }
};
DirLineTimes dir_line_times(std::string_view line);

/// The time each entry's file gets: the moment it is made, or the date and time of its
/// DIR line, read in the order the listing's dates allow, or with day, month and year in
/// the given order.
enum class EntryDates { now, listing, listing_mdy, listing_dmy, listing_ymd };

/// The ZEROBYTE_DATES value `word` names ("now", "listing", "listing:mdy", "listing:dmy",
/// "listing:ymd"); nullopt for any other.
std::optional<EntryDates> entry_dates_named(std::string_view word);
/// The value that names `dates`.
std::string_view entry_dates_word(EntryDates dates);
/// The values, for a message that lists them: "now, listing, ... or listing:ymd".
std::string entry_dates_words();

/// How the entries of one listing get their DIR lines' times: in the order the setting
/// gives, or in the one the listing's own dates allow. With no order given, the order is
/// the one in which every date of the listing can be read; when several are, month
/// first (DOS's default) before day first before year first; when none is, a date that
/// can be read in one order only is read so and the others keep the moment. Before the
/// first entry, the lines of a listing that can be read twice (a file) are shown to
/// `consider` and the order is settled; a pipe's is settled as its lines come.
class ListingDates {
 public:
  /// Every date read in `order`: one that cannot be keeps the moment.
  explicit ListingDates(DateOrder order) : given_(order) {}
  /// The order from the listing's own dates.
  ListingDates() = default;

  /// True when the order is the listing's own: its lines are to be considered first.
  bool reads_ahead() const { return !given_; }
  /// A line of the listing read ahead of its entry.
  void consider(std::string_view line);
  /// Every line has been considered: the order is what they allow.
  void settle() { settled_ = true; }
  /// The time the entry of `line` gets; nullopt when it keeps the moment it is made.
  std::optional<LocalTime> time_of(std::string_view line);
  /// The time of the last entry given one could not be set: another user's file.
  void not_set() { ++not_set_; }
  /// The lines the run ends with, each naming one cause and what to do about it; none
  /// when every entry got its line's time in an order its dates leave no doubt about.
  std::vector<std::string> end_lines() const;

 private:
  // Orders as bits, by DateOrder.
  using Orders = unsigned;
  static constexpr Orders all_orders = 7;
  std::optional<DateOrder> chosen() const;

  std::optional<DateOrder> given_;
  bool settled_ = false;
  Orders allowed_ = all_orders;  // the orders in which every date met so far can be read
  long unreadable_ = 0;          // no date and time of 1980 to 2107 that can be read
  long not_in_order_ = 0;        // a date the given order cannot read
  long undecided_ = 0;           // more than one order, and the listing's dates fit none
  long not_set_ = 0;
  // Entries of a pipe read before its dates had settled the order, that an order still
  // allowed would have read otherwise; by the orders that read them as they were read.
  std::array<long, 8> guessed_{};
  Orders guessed_orders_ = 0;  // the orders they were read in
  // Entries of a file that an order the listing allows would have read otherwise.
  long ambiguous_ = 0;
};

/// The date reader of a listing for `dates`; nullopt when every file keeps the moment it
/// is made.
std::optional<ListingDates> listing_dates(EntryDates dates);

}  // namespace zb
