// The session driver: from the frame to the return to the operating system.
#include "session/session.h"

namespace zb {

void Session::empty_line() { c_.screen.print_text("", End::end_line); }

void Session::run_session() {
  // Armed before the first drawing, so that a failure in a later step reaches red_alert. The
  // handler holds `this`, so the session must stay in place while the trap is armed.
  c_.trap.arm([this] { red_alert(); });
  draw_frame();
  TextScreen& s = c_.screen;

  // The listing's name as the user wrote it comes first; work_name is the DOS form.
  WrittenName written;
  if (!c_.keyboard.command_tail().empty()) {
    listing_name_ = c_.keyboard.command_tail();
    listing_work_name_ = listing_name_;
    written = c_.keyboard.written_tail();
  } else {
    start_beep();
    s.set_colour(Colour::bright_white, Colour::black);
    TypedLine typed = c_.keyboard.read_line();
    listing_name_ = std::move(typed.text);
    // Leaves before a listing is opened, with working_ still at Working::name, which is what makes
    // broken_off_line say "aborted at the prompt".
    if (listing_name_.empty()) abort_session();
    listing_work_name_ = in_capitals(listing_name_);
    written = std::move(typed.written);
  }
  // A view, not a copy: listing_work_name_ must have its final text by now, since changing it
  // later could leave work_name_ dangling.
  work_name_ = listing_work_name_;

  s.set_colour(Colour::yellow, Colour::black);
  s.print_text("Looking for " + listing_name_, End::end_line);
  entry_count_ = first_count_;
  s.clear_text_window();
  s.set_colour(Colour::light_red, Colour::black);
  s.print_text("Proccessing ", End::stay);
  s.print_text(work_name_, End::stay);
  s.set_colour(Colour::bright_white, Colour::black);
  s.print_text("", End::end_line);

  {
    // Covers the opening too, so a listing that can't be opened is named by itself in the failure
    // line, without a line number. The block ends before finish_session, which never returns.
    WorkingOn on_listing(working_, Working::listing);
    c_.files.open_input(work_name_, listing_channel, written);
    process_listing();

    s.end_begins();
    empty_line();
    s.set_colour(Colour::light_red, Colour::black);
    s.print_text("This session was successfuly completed", End::end_line);
    pause();
    s.set_colour(Colour::bright_white, Colour::black);
    c_.files.close_file(listing_channel);
  }
  finish_session();
}

std::optional<std::string> Session::failure_line() const {
  const Failure failure = c_.trap.trapped_failure();
  if (failure == failure::none) return std::nullopt;
  const std::string line = std::to_string(line_in_listing());
  const std::string listing = listing_in_messages();
  std::string where;
  // There is no default: a new Working value needs its case here, or `where` stays empty and the
  // line begins with a bare colon.
  switch (working_) {
    case Working::name: where = "the listing's name"; break;
    case Working::listing: where = listing; break;
    case Working::line: where = "line " + line + " of " + listing; break;
    case Working::entry: where = "line " + line + ": \"" + std::string(work_name_) + '"'; break;
  }
  // The reason in one bracket: the system's cause, then the form the listing looks like.
  std::string reason(c_.trap.trapped_cause());
  // The "; " goes in only after a cause. A hint alone gives "(the listing looks like --form dir)";
  // with neither, the brackets are left out.
  if (!form_hint_.empty()) reason += (reason.empty() ? "" : "; ") + form_hint_;
  std::string line_text = where + ": " + std::string(failure.message);
  if (!reason.empty()) line_text += " (" + reason + ")";
  return line_text;
}

std::vector<std::string> Session::dates_lines() const {
  if (!dates_) return {};
  return dates_->end_lines();
}

std::uint64_t Session::line_in_listing() const {
  return options_.form == ListingForm::edited ? entry_count_.exact : line_number_;
}

std::string Session::listing_in_messages() const {
  // Only the DOS name gets quotes: "FILES.LST" is quoted, while a label such as standard input
  // appears as it was given.
  return options_.listing_label.empty() ? '"' + listing_work_name_ + '"' : options_.listing_label;
}

std::string Session::broken_off_line() const {
  if (working_ == Working::name) return "aborted at the prompt: nothing was read or made";
  const Files::Written& written = c_.files.written();
  // Only a count of exactly 1 takes the singular: "1 file made", but "0 files made".
  return "aborted before line " + std::to_string(line_in_listing()) + " of " + listing_in_messages() + ": " +
         std::to_string(written.made) + (written.made == 1 ? " file" : " files") + " made, " +
         std::to_string(written.cut) + " cut";
}

// The pause comes before the clearing, so that the last messages stay on the screen until it ends.
// The window is set to the full rows first, for the clearing to work on those and not on the
// window last used.
void Session::finish_session(EndKind kind) {
  c_.screen.end_begins();
  pause();
  c_.screen.set_text_window(first_row, last_row);
  c_.screen.set_colour(Colour::bright_white, Colour::black);
  c_.screen.clear_text_window();
  c_.program.end_program(kind);
}

}  // namespace zb
