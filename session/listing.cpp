// The working core: one zero-byte file for every line of the listing.
#include "session/dir_dates.h"
#include "session/entry_name.h"
#include "session/key_watch.h"
#include "session/session.h"

namespace zb {

namespace {
// How the entries' files get their DIR lines' dates, into `dates`; nothing when they keep
// the moment they are made.
void listing_dates(EntryDates setting, std::optional<ListingDates>& dates) {
  switch (setting) {
    case EntryDates::now: break;
    case EntryDates::listing: dates.emplace(); break;
    case EntryDates::listing_mdy: dates.emplace(DateOrder::mdy); break;
    case EntryDates::listing_dmy: dates.emplace(DateOrder::dmy); break;
    case EntryDates::listing_ymd: dates.emplace(DateOrder::ymd); break;
  }
}
}  // namespace

void Session::read_dates_ahead(ListingDates& dates, LineWatch& watch, std::string& line) {
  if (!c_.files.open_second_reading(listing_channel, dates_channel)) return;  // a pipe decides as it goes
  enum class Next { line, end, key };
  const auto next = [&] {
    const std::optional<bool> end = c_.files.at_end(dates_channel, watch);
    if (!end) return Next::key;
    if (*end) return Next::end;
    if (!c_.keyboard.poll_key().empty()) return Next::key;
    return c_.files.read_text_line(dates_channel, line, watch) ? Next::line : Next::key;
  };
  for (;;) {
    Next step = Next::end;
    try {
      step = next();
    } catch (const RaisedFailure&) {
      // A line that cannot be read fails at its own entry, when the listing gets there;
      // the dates before it decide.
    }
    if (step == Next::key) abort_session();
    if (step == Next::end) break;
    dates.consider(line);
  }
  dates.settle();
  c_.files.close_file(dates_channel);
}

void Session::process_listing() {
  TextScreen& s = c_.screen;
  listing_dates(options_.dates, dates_);
  std::string item;
  std::string line;  // its room is kept from entry to entry
  working_ = Working::line;
  // A line whose read lasts a second or more is given up for a key, as between lines.
  KeyWatch key_during_read(c_.keyboard, c_.clock);
  if (options_.dates == EntryDates::listing) read_dates_ahead(*dates_, key_during_read, line);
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
    // A device makes no file, so it has no time to keep.
    if (!dates_ || device_name(work_name_)) {
      c_.files.close_file(entry_channel);
    } else {
      // The placeholder keeps the date its DIR line gives, set as the file is closed.
      const std::optional<LocalTime> when = dates_->time_of(line);
      if (!c_.files.close_file(entry_channel, when ? &*when : nullptr)) dates_->not_set();
    }
    entry_count_.step();
    working_ = Working::line;
  }
}

}  // namespace zb
