// The working core: one zero-byte file for every line of the listing.
#include "session/dir_dates.h"
#include "session/session.h"

namespace zb {

void make_entry_name(std::string_view line, std::string& result) {
  std::string_view name = line.substr(0, 8);
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  result.assign(name);
  result += '.';
  if (line.size() > 9) result += line.substr(9, 3);
}

namespace {
// The order a DIR line's date is read in, or nullopt when the files keep the moment
// they are made.
std::optional<DateOrder> date_order(EntryDates dates) {
  switch (dates) {
    case EntryDates::now: break;
    case EntryDates::listing_mdy: return DateOrder::mdy;
    case EntryDates::listing_dmy: return DateOrder::dmy;
    case EntryDates::listing_ymd: return DateOrder::ymd;
  }
  return std::nullopt;
}
}  // namespace

void Session::process_listing() {
  TextScreen& s = c_.screen;
  const std::optional<DateOrder> order = date_order(c_.dates);
  std::string item;
  std::string line;  // its room is kept from entry to entry
  working_ = Working::line;
  // A line whose read lasts a second or more is given up for a key, as between lines.
  KeyWatch key_during_read(c_.keyboard, c_.clock);
  for (;;) {
    // The wait for a line that has not begun is watched as the line's read is.
    const std::optional<bool> end = c_.files.at_end(listing_channel, key_during_read);
    if (!end) abort_session();
    if (*end) break;
    if (!c_.keyboard.poll_key().empty()) abort_session();
    if (!c_.files.read_text_line(listing_channel, line, key_during_read)) abort_session();
    make_entry_name(line, work_name_);
    working_ = Working::entry;
    s.print_number(entry_count_.shown, End::stay);
    item.assign(4, ' ');
    item += work_name_;
    item += ' ';
    s.print_text(item, End::next_zone);
    c_.files.open_output(work_name_, entry_channel);
    if (!order) {
      c_.files.close_file(entry_channel);
    } else {
      // The placeholder keeps the date its DIR line gives, set as the file is closed.
      const std::optional<LocalTime> when = dir_line_time(line, *order);
      if (!c_.files.close_file(entry_channel, when ? &*when : nullptr) || !when) ++entries_kept_time_;
    }
    entry_count_.step();
    working_ = Working::line;
  }
}

}  // namespace zb
