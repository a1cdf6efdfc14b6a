// A listing read in a form other than edited: the lines that name no file passed over,
// each name of a line an entry, and in `auto` the form decided by the listing's lines.
#include "session/key_watch.h"
#include "session/session.h"

namespace zb {

namespace {
// A pipe's lines held while its form is undecided: no more than these, after which the
// form that reads them best is taken.
constexpr std::size_t max_held_lines = 1000;
constexpr std::size_t max_held_bytes = 1 << 20;
}  // namespace

ListingForm Session::decide_form(LineWatch& watch, std::string_view& line, std::vector<std::string>& held, bool& ended) {
  FormDecider decider;
  if (read_ahead(watch, line, [&](std::string_view l) { decider.consider(l); })) return decider.decision();
  std::size_t bytes = 0;
  while (!decider.decided() && held.size() < max_held_lines && bytes < max_held_bytes) {
    line_number_ = first_count_.exact + held.size();
    const ListingRead read = read_listing_line(listing_channel, watch, line);
    if (read == ListingRead::key) abort_session();
    if (read == ListingRead::end) {
      ended = true;
      break;
    }
    decider.consider(line);
    bytes += line.size();
    held.emplace_back(line);
  }
  return decider.decision();
}

void Session::take_formed_line(FormReader& reader, std::string_view line) {
  for (const FormedItem& item : reader.read(line)) {
    if (!item.entry) {
      passed_over_.add(item.kind);
      c_.files.pass_over(line_number_, passed_over_word(item.kind));
      continue;
    }
    // Held here: the reader's items last only until its next read.
    formed_name_ = item.name;
    work_name_ = formed_name_;
    WorkingOn on_entry(working_, Working::entry);
    show_entry();
    create_entry(item.when);
    entry_count_.step();
  }
  ++line_number_;
}

void Session::process_in_form(LineWatch& watch, std::string_view& line) {
  line_number_ = first_count_.exact;
  std::vector<std::string> held;
  bool ended = false;
  const ListingForm form =
      options_.form == ListingForm::automatic ? decide_form(watch, line, held, ended) : options_.form;
  FormReader reader(form);
  if (dates_ && dates_->reads_ahead()) {
    const bool ahead = read_ahead(watch, line, [&](std::string_view l) {
      for (const FormedItem& item : reader.read(l)) {
        if (item.entry) dates_->consider(item.when);
      }
    });
    if (ahead) dates_->settle();
  }
  line_number_ = first_count_.exact;
  for (const std::string& h : held) take_formed_line(reader, h);
  if (ended) return;
  for (;;) {
    const ListingRead read = read_listing_line(listing_channel, watch, line);
    if (read == ListingRead::key) abort_session();
    if (read == ListingRead::end) break;
    take_formed_line(reader, line);
  }
}

void Session::note_form_hint() {
  if (options_.form != ListingForm::edited || working_ != Working::entry) return;
  std::optional<ListingForm> listing_form;
  std::vector<std::string> lines;
  try {
    if (c_.files.open_second_reading(listing_channel, dates_channel)) {
      FormDecider decider;
      // As many lines as a pipe's are held for: enough to show a form, however long the listing.
      while (lines.size() < max_held_lines && !c_.files.at_end(dates_channel)) {
        c_.files.read_text_line(dates_channel, lines.emplace_back());
        decider.consider(lines.back());
      }
      listing_form = decider.decision();
    }
  } catch (const RaisedFailure&) {
    // A listing that cannot be read to its end is judged by its failed line alone.
  }
  try {
    c_.files.close_file(dates_channel);
  } catch (const RaisedFailure&) {
  }
  form_hint_ = form_hint(line_, listing_form, lines);
}

}  // namespace zb
