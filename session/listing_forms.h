#pragma once
// The forms a listing comes in, as programs print them: which lines name a file, the
// name each gives and the date text it has, and the form a listing's own lines show.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zb {

/// How a listing's lines are read. `edited`: every line an entry by DIR's columns, as
/// the manual says to cut a listing. The others read a listing as a program printed it
/// and pass over every line that names no file: `dir` DIR's and mdir's output (DIR's
/// columns; dir /w's names side by side), `bare` one name a line (dir /b, ls -1, mdir
/// -b), `windows` the Windows prompt's dir and dir /x, `bbs` a BBS's FILES.BBS.
/// `automatic` is decided from the listing's own lines.
enum class ListingForm { edited, dir, bare, windows, bbs, automatic };

/// The form named on the command line ("edited", "dir", "bare", "windows", "bbs",
/// "auto"); nullopt for any other word.
std::optional<ListingForm> listing_form_named(std::string_view word);
/// The form's word on the command line.
std::string_view form_word(ListingForm form);
/// The words, for a message that lists them: "edited, dir, bare, windows, bbs or auto".
std::string form_words();

/// Why a line names no file.
enum class PassedOver {
  blank,        // wholly blank
  header,       // volume, serial number, "Directory of"
  footer,       // the counts of files and bytes, bytes free
  dot,          // the entries . and ..
  directory,    // a subdirectory's line (<DIR>, [NAME], a name ending in /)
  description,  // FILES.BBS: a description's continuation, a line that begins with a blank
  comment,      // FILES.BBS: a line that begins with a character no DOS name begins with
};
inline constexpr std::size_t passed_over_kinds = 7;
/// The kind's word in the dry run's plan and the end line: "blank", "header", ...
std::string_view passed_over_word(PassedOver kind);

/// What a line read in a form gives, in its order: an entry's name (the 8.3 name as the
/// columns form it, for normalise_name) and its date and time as a DIR line holds them
/// after column 12 (for ListingDates), or a kind of line passed over.
struct FormedItem {
  bool entry = true;
  PassedOver kind = PassedOver::blank;
  std::string name;
  std::string when;
};

/// Reads the lines of a listing in one form (neither `edited` nor `automatic`).
class FormReader {
 public:
  explicit FormReader(ListingForm form) : form_(form) {}
  /// What `line` (code page 437, without its line end) gives: most lines one item, a
  /// line of dir /w one for each name. Valid until the next read.
  std::span<const FormedItem> read(std::string_view line);

 private:
  // The next item of the line, its room kept from line to line.
  FormedItem& add(bool entry, PassedOver kind = PassedOver::blank);
  // A header or footer of DIR's, mdir's or the Windows prompt's, passed over as one.
  bool frame_line(std::string_view line);
  bool read_wide(std::string_view line);
  void read_dir(std::string_view line);
  void read_bare(std::string_view line);
  void read_windows(std::string_view line);
  void read_bbs(std::string_view line);
  friend unsigned forms_fitting(std::string_view line);

  ListingForm form_;
  std::vector<FormedItem> items_;
  std::size_t used_ = 0;
};

/// The forms a line's shape fits, as bits of 1 << ListingForm (dir, bare, windows,
/// bbs): a line passed over or an entry each form reads as such.
unsigned forms_fitting(std::string_view line);

/// Decides a listing's form from its lines: the one form that reads every line; when
/// several do, dir before windows before bare before bbs; when none does, the one that
/// reads the most of them.
class FormDecider {
 public:
  void consider(std::string_view line);
  /// One form alone reads every line considered so far.
  bool decided() const;
  ListingForm decision() const;

 private:
  unsigned fitting_ = ~0u;
  std::array<std::uint64_t, 5> lines_fitting_{};  // by ListingForm
};

/// For a line that an edited reading failed on: the form that reads it otherwise (as
/// a line that names no file, or another name), as the failure line's hint ("the
/// listing looks like --form dir"); "" when none does. With `listing_form`, the form
/// that `lines` (the listing's, or its first) decide, only that one is named. A blank
/// line, which every form passes over, is no sign of a form by itself: it is named only
/// when the form passes over other lines of `lines` too.
std::string form_hint(std::string_view line, std::optional<ListingForm> listing_form = std::nullopt,
                      std::span<const std::string> lines = {});

/// Counts the lines passed over by kind, for the one end line that says so.
class PassedOverCount {
 public:
  void add(PassedOver kind) { ++by_kind_[static_cast<std::size_t>(kind)]; }
  /// "9 lines named no file and were passed over: 3 header, 2 footer, 2 dot, 2
  /// directory"; nothing when no line was.
  std::vector<std::string> end_lines() const;

 private:
  std::array<std::uint64_t, passed_over_kinds> by_kind_{};
};

}  // namespace zb
