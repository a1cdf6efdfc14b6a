#pragma once
// One session: from the frame to the return to the operating system.

#include <string>

#include "console/console.h"

namespace zb {

/// The three text windows of the frame, used one after the other.
struct TextWindow {
  Row top;
  Row bottom;
};
inline constexpr TextWindow title_window{Row(1), Row(8)};    // the title box, rows 1-7
inline constexpr TextWindow work_window{Row(9), Row(17)};    // prompt, entries, messages
inline constexpr TextWindow footer_window{Row(18), Row(25)};  // the footer box, rows 18-24

/// The channel the listing is read on, and the one each entry is created on.
inline constexpr Channel listing_channel{1};
inline constexpr Channel entry_channel{3};

/// Forms in `name` the 8.3 name of a DIR line: columns 1-8 right-trimmed of blanks,
/// ".", columns 10-12 as they stand. The room of `name` is kept from entry to entry.
void make_entry_name(std::string_view line, std::string& name);

class Session {
 public:
  explicit Session(Console& console) : c_(console) {}

  /// The whole session; ends the program (never returns normally).
  void run_session();

  const std::string& listing_name() const { return listing_name_; }
  const std::string& work_name() const { return work_name_; }

 private:
  [[noreturn]] void finish_session();
  void draw_frame();
  void process_listing();
  [[noreturn]] void abort_session();
  [[noreturn]] void red_alert();
  [[noreturn]] void explain_error();
  void pause();
  void siren();
  void start_beep();
  void empty_line();

  Console& c_;
  std::string listing_name_;
  std::string work_name_;
  float entry_count_ = 1;
};

}  // namespace zb
