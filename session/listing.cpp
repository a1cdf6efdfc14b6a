// The working core: one zero-byte file for every line of the listing.
#include "session/dir_dates.h"
#include "session/entry_name.h"
#include "session/key_watch.h"
#include "session/session.h"

namespace zb {

Session::ListingRead Session::read_listing_line(Channel channel, LineWatch& watch, std::string_view& line) {
  // The wait for a line that has not begun is watched as the line's read is, and a key
  // between the two gives the line up.
  switch (c_.files.read_text_line(channel, line_room_, line, watch)) {
    case Files::WatchedLine::line:
      return ListingRead::line;
    case Files::WatchedLine::end:
      return ListingRead::end;
    case Files::WatchedLine::given_up:
      break;
  }
  return ListingRead::key;
}

bool Session::read_ahead(LineWatch& watch, std::string_view& line, const std::function<void(std::string_view)>& consider) {
  if (!c_.files.open_second_reading(listing_channel, dates_channel)) return false;  // a pipe decides as it goes
  for (;;) {
    ListingRead read = ListingRead::end;
    try {
      read = read_listing_line(dates_channel, watch, line);
    } catch (const RaisedFailure&) {
      // A line that cannot be read fails at its own entry, when the listing gets there;
      // the lines before it decide.
    }
    if (read == ListingRead::key) abort_session();
    if (read == ListingRead::end) break;
    consider(line);
  }
  c_.files.close_file(dates_channel);
  return true;
}

void Session::read_dates_ahead(ListingDates& dates, LineWatch& watch, std::string_view& line) {
  if (read_ahead(watch, line, [&](std::string_view l) { dates.consider(l); })) dates.settle();
}

void Session::show_entry() {
  // The name with four blanks before it and one after, in one item.
  c_.screen.print_number_and_text(entry_count_.shown, work_name_, End::next_zone, Padding{4, 1});
}

void Session::create_entry(std::string_view line) {
  const bool file = c_.files.open_output(work_name_, entry_channel);
  // The placeholder keeps the date its DIR line gives, when asked to, set as the file
  // is closed; a device makes no file, so it has no time to keep.
  const std::optional<LocalTime> when = dates_ && file ? dates_->time_of(line) : std::nullopt;
  if (!c_.files.close_file(entry_channel, when ? &*when : nullptr)) dates_->not_set();
}

void Session::process_listing() {
  dates_ = listing_dates(options_.dates);
  std::string_view& line = line_;
  WorkingOn on_lines(working_, Working::line);
  // A line whose read lasts a second or more is given up for a key, as between lines.
  KeyWatch key_during_read(c_.keyboard, c_.clock);
  if (options_.form != ListingForm::edited) return process_in_form(key_during_read, line);
  if (dates_ && dates_->reads_ahead()) read_dates_ahead(*dates_, key_during_read, line);
  for (;;) {
    const ListingRead read = read_listing_line(listing_channel, key_during_read, line);
    if (read == ListingRead::key) abort_session();
    if (read == ListingRead::end) break;
    make_entry_name(line, entry_name_);
    work_name_ = entry_name_;
    on_lines.now(Working::entry);
    show_entry();
    create_entry(line);
    entry_count_.step();
    on_lines.now(Working::line);
  }
}

}  // namespace zb
