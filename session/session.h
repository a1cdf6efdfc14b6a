#pragma once
// One session: from the frame to the return to the operating system.

#include <string>

#include "console/console.h"

namespace zb {

/// The 8.3 name formed from a DIR line: columns 1-8 right-trimmed of blanks, ".",
/// columns 10-12 as they stand.
std::string make_entry_name(std::string_view line);
/// make_entry_name into `name`, whose room is kept from entry to entry.
void make_entry_name_into(std::string_view line, std::string& name);

class Session {
 public:
  explicit Session(Console& console) : c_(console) {}

  /// The whole session; ends the program (never returns normally).
  void run_session();

  const std::string& listing_name() const { return listing_name_; }
  const std::string& work_name() const { return work_name_; }
  float entry_count() const { return entry_count_; }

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
