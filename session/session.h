#pragma once
// One session: from the frame to the return to the operating system.

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/console.h"
#include "session/dir_dates.h"
#include "session/entry_name.h"
#include "session/listing_forms.h"

namespace zb {

/// The three text windows of the frame, used one after the other.
struct TextWindow {
  Row top;
  Row bottom;
};
inline constexpr TextWindow title_window{Row(1), Row(8)};    // the title box, rows 1-7
inline constexpr TextWindow work_window{Row(9), Row(17)};    // prompt, entries, messages
inline constexpr TextWindow footer_window{Row(18), Row(25)};  // the footer box, rows 18-24

/// The channel the listing is read on, the one its dates are read ahead on, and the one
/// each entry is created on.
inline constexpr Channel listing_channel{1};
inline constexpr Channel dates_channel{2};
inline constexpr Channel entry_channel{3};

/// The count of the listing's entries, from 1, twice: `shown` in single precision as the
/// screen has always shown it (it stops at 16,777,216, where adding 1 changes it no
/// more), and `exact` for the lines that scripts read.
struct EntryCount {
  float shown = 1;
  std::uint64_t exact = 1;
  void step() {
    shown += 1;
    ++exact;
  }
};

/// The footer's telephone number unless the operator gives another.
inline constexpr std::string_view default_phone = "(555)555-0199";

/// What the operator chose for a session.
struct SessionOptions {
  /// The footer's telephone number, "(123)456-7890".
  std::string phone{default_phone};
  /// The time each entry's file gets.
  EntryDates dates = EntryDates::now;
  /// How the listing's lines are read.
  ListingForm form = ListingForm::edited;
  /// How the lines on standard error name the listing where its DOS name would not say
  /// what it is ("standard input"); empty: by that name, in quotes.
  std::string listing_label;
};

class Session {
 public:
  /// `options` must outlive the session. `first`: the count of the listing's first
  /// entry; 1 but in tests of the counts that only listings of many millions of lines
  /// reach.
  Session(Console& console, const SessionOptions& options, EntryCount first = {})
      : c_(console), options_(options), first_count_(first) {}
  // The work name views the session's own members.
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  /// The whole session; ends the program (never returns normally).
  void run_session();

  /// After a run that went through the failure sequence, what failed, for the one line
  /// the program says about it at its end: the name worked on, the listing's line for
  /// an entry, and the failure's message (code page 437 text, as the names are):
  /// 'line 3: "NOFILE.TXT": Path/File access error'. nullopt after any other run.
  std::optional<std::string> failure_line() const;
  /// After a run broken off by the operator (a key during processing, an empty name or a
  /// break at the prompt), where: 'aborted before line 3 of "FILES.LST": 2 files made,
  /// 0 cut' or 'aborted at the prompt: nothing was read or made'.
  std::string broken_off_line() const;
  /// With the listing's dates asked for: the lines for the end that say which entries
  /// kept the moment they were made, or got a date read in an order the listing leaves in
  /// doubt, each with its cause; none when every entry got its line's date.
  std::vector<std::string> dates_lines() const;
  /// Read in a form other than edited: the line for the end that counts the lines passed
  /// over as naming no file, by kind; none when no line was.
  std::vector<std::string> passed_over_lines() const { return passed_over_.end_lines(); }

 private:
  [[noreturn]] void finish_session(EndKind kind = EndKind::normal);
  // The line of the listing being read or worked on: an edited listing's lines are its
  // entries; read in a form, lines that name no file count too.
  std::uint64_t line_in_listing() const;
  // The listing as the lines on standard error name it.
  std::string listing_in_messages() const;
  void draw_frame();
  void process_listing();
  // The steps of the listing loop. What one read of the listing gives: a line, the end,
  // or a key that aborts the run.
  enum class ListingRead { line, end, key };
  ListingRead read_listing_line(Channel channel, LineWatch& watch, std::string_view& line);
  // The entry's count and name in their zone.
  void show_entry();
  // The entry's file, made or cut, with its DIR line's date when the listing's are kept.
  void create_entry(std::string_view line);
  // The listing's dates, read ahead of its entries when it can be read twice.
  void read_dates_ahead(ListingDates& dates, LineWatch& watch, std::string_view& line);
  // Every line of a listing that can be read twice shown to `consider` ahead of its
  // entries; false, and nothing read, for a pipe.
  bool read_ahead(LineWatch& watch, std::string_view& line, const std::function<void(std::string_view)>& consider);
  // The listing read in a form other than edited: lines that name no file passed over.
  void process_in_form(LineWatch& watch, std::string_view& line);
  // The form of a listing read in `auto`, from its lines: a file's read ahead, a pipe's
  // held in `held` until they decide.
  ListingForm decide_form(LineWatch& watch, std::string_view& line, std::vector<std::string>& held, bool& ended);
  // One line read in a form: its entries made, or what it is passed over as.
  void take_formed_line(FormReader& reader, std::string_view line);
  [[noreturn]] void abort_session();
  [[noreturn]] void red_alert();
  // After an edited reading failed on an entry: the form that reads the listing (a
  // file's first lines read once more, a pipe's failed line alone) when it reads that
  // line otherwise, for the failure line.
  void note_form_hint();
  [[noreturn]] void explain_error();
  void pause();
  // One siren, stopped by a key (taken, with no further tone queued): true when one came.
  bool siren();
  void start_beep();
  void empty_line();

  // What the session works on, for the failure line.
  enum class Working { name, listing, line, entry };
  // The one bookkeeping of it: names what the session works on while it lasts. On a
  // normal exit what was worked on before comes back; a failure passing through leaves it
  // naming where the failure struck.
  class WorkingOn {
   public:
    WorkingOn(Working& working, Working now)
        : working_(working), before_(std::exchange(working, now)), failures_(std::uncaught_exceptions()) {}
    ~WorkingOn() {
      if (std::uncaught_exceptions() == failures_) working_ = before_;
    }
    WorkingOn(const WorkingOn&) = delete;
    WorkingOn& operator=(const WorkingOn&) = delete;
    /// What is worked on changes while this lasts, as from one line's entry to the next
    /// line: a failure passing through leaves the last named.
    void now(Working now) { working_ = now; }

   private:
    Working& working_;
    Working before_;
    int failures_;
  };

  Console& c_;
  const SessionOptions& options_;
  std::string listing_name_;
  // The name the session works on, where it is held: the listing's work name, then each
  // entry's, an edited listing's in entry_name_ and a form's in formed_name_.
  std::string_view work_name_;
  EntryName entry_name_;
  std::string formed_name_;
  const EntryCount first_count_;
  EntryCount entry_count_;
  Working working_ = Working::name;
  std::optional<ListingDates> dates_;  // with the listing's dates asked for
  // The line being read, kept past a failure for the failure line's hint: where the
  // listing's buffer holds it, or in line_room_, where a line is gathered that the
  // buffer does not hold whole.
  std::string_view line_;
  std::string line_room_;
  std::uint64_t line_number_ = 1;  // read in a form, where lines and entries part
  PassedOverCount passed_over_;
  std::string form_hint_;  // "the listing looks like --form dir", or ""
  std::string listing_work_name_;  // the listing's name as DOS names it, as it was opened
};

}  // namespace zb
