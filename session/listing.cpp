// The working core: one zero-byte file for every line of the listing.
#include "session/session.h"

namespace zb {

void make_entry_name(std::string_view line, std::string& result) {
  std::string_view name = line.substr(0, 8);
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  result.assign(name);
  result += '.';
  if (line.size() > 9) result += line.substr(9, 3);
}

void Session::process_listing() {
  TextScreen& s = c_.screen;
  std::string item;
  std::string line;  // its room is kept from entry to entry
  // A line whose read lasts a second or more is given up for a key, as between lines.
  KeyWatch key_during_read(c_.keyboard, c_.clock);
  while (!c_.files.at_end(listing_channel)) {
    if (!c_.keyboard.poll_key().empty()) abort_session();
    if (!c_.files.read_text_line(listing_channel, line, key_during_read)) abort_session();
    make_entry_name(line, work_name_);
    s.print_number(entry_count_, End::stay);
    item.assign(4, ' ');
    item += work_name_;
    item += ' ';
    s.print_text(item, End::next_zone);
    c_.files.open_output(work_name_, entry_channel);
    c_.files.close_file(entry_channel);
    entry_count_ += 1;
  }
}

}  // namespace zb
