// The forms a listing comes in: the shapes of the lines programs print, read by their
// shapes rather than by fixed positions, as each program pads its own way.
#include "session/listing_forms.h"

#include <algorithm>
#include <bit>

#include "session/entry_name.h"

namespace zb {

namespace {

struct FormWord {
  ListingForm form;
  std::string_view word;
};
constexpr std::array<FormWord, 6> form_table{{
    {ListingForm::edited, "edited"},
    {ListingForm::dir, "dir"},
    {ListingForm::bare, "bare"},
    {ListingForm::windows, "windows"},
    {ListingForm::bbs, "bbs"},
    {ListingForm::automatic, "auto"},
}};

constexpr std::array<std::string_view, passed_over_kinds> passed_over_words{
    "blank", "header", "footer", "dot", "directory", "description", "comment"};

// The forms a listing's own lines decide among, in the order preferred when several read
// it: the most particular shapes first, bbs (which reads nearly any line) last.
constexpr std::array<ListingForm, 4> decided_forms{ListingForm::dir, ListingForm::windows, ListingForm::bare,
                                                   ListingForm::bbs};

unsigned bit(ListingForm form) { return 1u << static_cast<unsigned>(form); }
constexpr unsigned decided_bits = (1u << 1) | (1u << 2) | (1u << 3) | (1u << 4);

// Where DIR's name and extension columns end.
constexpr std::size_t name_columns = 8;
constexpr std::size_t date_columns = 12;
// dir /x's short-name column: twelve characters and a blank.
constexpr std::size_t short_name_column = 13;

bool blank(char c) { return c == ' ' || c == '\t'; }
bool digit(char c) { return c >= '0' && c <= '9'; }
bool letter_or_digit(char c) { return digit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'); }

std::string_view trim_left(std::string_view s) {
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  return s;
}
std::string_view trim_right(std::string_view s) {
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}
bool all_blank(std::string_view s) { return trim_left(s).empty(); }

bool same_letters(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return (x | 0x20) == (y | 0x20); });
}

// The blank-separated words of a text, one at a time, with where each begins.
class Words {
 public:
  explicit Words(std::string_view text) : text_(text) {}
  std::string_view next() {
    while (at_ < text_.size() && blank(text_[at_])) ++at_;
    start_ = at_;
    while (at_ < text_.size() && !blank(text_[at_])) ++at_;
    return text_.substr(start_, at_ - start_);
  }
  std::size_t start() const { return start_; }
  std::string_view rest() const { return text_.substr(std::min(at_, text_.size())); }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
  std::size_t start_ = 0;
};

// A character a DOS name may hold; bytes above 127 are code page 437's letters.
bool name_char(char c) {
  return letter_or_digit(c) || static_cast<unsigned char>(c) >= 0x80 ||
         std::string_view("!#$%&'()-@^_`{}~").find(c) != std::string_view::npos;
}
// One a DOS name begins with, as a FILES.BBS line that starts with a name does: a dash
// begins a BBS's rule lines.
bool name_start(char c) { return name_char(c) && c != '-'; }

// An 8.3 name as DIR writes it: one to eight name characters, perhaps a full stop and up
// to three more.
bool short_name(std::string_view w) {
  const std::size_t stop = w.find('.');
  const std::string_view base = w.substr(0, stop);
  const std::string_view ext = stop == std::string_view::npos ? std::string_view() : w.substr(stop + 1);
  return !base.empty() && base.size() <= 8 && ext.size() <= 3 && std::all_of(base.begin(), base.end(), name_char) &&
         std::all_of(ext.begin(), ext.end(), name_char);
}

// A number as the footers write counts and sizes: digits, perhaps grouped by "," or ".".
bool count(std::string_view w) {
  return !w.empty() && digit(w.front()) && std::all_of(w.begin(), w.end(), [](char c) {
    return digit(c) || c == ',' || c == '.';
  });
}

// Three numbers joined by "-", "/" or ".": a date's shape, whatever its order.
bool date_shaped(std::string_view w) {
  int numbers = 0;
  std::size_t at = 0;
  while (at < w.size()) {
    if (!digit(w[at])) return false;
    while (at < w.size() && digit(w[at])) ++at;
    ++numbers;
    if (at == w.size()) break;
    if (w[at] != '-' && w[at] != '/' && w[at] != '.') return false;
    ++at;
    if (at == w.size()) return false;
  }
  return numbers == 3;
}

// Hours and minutes, perhaps seconds, as a time column holds them.
bool time_shaped(std::string_view w) {
  const std::size_t colon = w.find(':');
  if (colon == 0 || colon > 2 || colon == std::string_view::npos) return false;
  return std::all_of(w.begin(), w.end(), [](char c) { return digit(c) || c == ':'; });
}

// The header lines of DIR, mdir and the Windows prompt, less their leading blanks.
bool header(std::string_view t) {
  for (const std::string_view start :
       {"Volume in drive ", "Volume Serial Number is ", "Directory of ", "Directory for "}) {
    if (t.starts_with(start)) return true;
  }
  return false;
}

// Their footers: "11 File(s) 3,562,166 Bytes.", "4 Dir(s) 262,111,744 Bytes free.",
// "11 files 3,562,166 bytes", "4 directories 81,837,813,760 bytes free", mdir's
// "13 files 3 562 166 bytes" and "4 780 032 bytes free".
bool footer(std::string_view t) {
  Words words(t);
  const std::string_view first = words.next();
  if (!count(first)) return false;
  std::string_view w = words.next();
  bool counted = false;
  for (const std::string_view what : {"file", "files", "file(s)", "dir(s)", "directory", "directories"}) {
    counted = counted || same_letters(w, what);
  }
  if (counted) w = words.next();
  while (count(w)) w = words.next();
  if (!same_letters(w, "bytes") && !same_letters(w, "bytes.")) return false;
  const std::string_view after = words.next();
  if (after.empty()) return counted;
  return (same_letters(after, "free") || same_letters(after, "free.")) && words.next().empty();
}

// The cut a DIR line's columns make of a long name: the part before its last full stop
// to 8 characters, the part after to 3 (`long file name.text` gives `long fil.tex`).
void cut_name(std::string_view name, std::string& result) {
  const std::size_t stop = name.rfind('.');
  const std::string_view base = name.substr(0, std::min(stop, name.size()));
  result.assign(base.substr(0, name_columns));
  result += '.';
  if (stop != std::string_view::npos) result += name.substr(stop + 1, 3);
}

// The date text a DIR line holds after column 12, which ListingDates reads.
void dir_date_text(std::string_view date, std::string_view time, std::string& when) {
  when.assign(date_columns, ' ');
  when += date;
  when += ' ';
  when += time;
}

// A Windows prompt's file line: date, time (perhaps AM or PM), size or <DIR>, then the
// name, which may be long and hold blanks; dir /x puts the short name, when there is
// one, in a column of its own before it.
struct WindowsLine {
  std::string_view date;
  std::string_view time;
  std::string_view half;  // "AM", "PM" or ""
  bool directory = false;
  std::string_view name;
};
std::optional<WindowsLine> windows_line(std::string_view line) {
  Words words(line);
  WindowsLine w;
  w.date = words.next();
  if (!date_shaped(w.date)) return std::nullopt;
  w.time = words.next();
  if (!time_shaped(w.time)) return std::nullopt;
  std::string_view size = words.next();
  if (same_letters(size, "am") || same_letters(size, "pm")) {
    w.half = size;
    size = words.next();
  }
  w.directory = size == "<DIR>";
  if (!w.directory && !count(size)) return std::nullopt;
  const std::string_view rest = words.rest();
  const std::string_view text = trim_right(trim_left(rest));
  if (text.empty()) return std::nullopt;
  w.name = text;
  // dir /x: a short name of DOS's own (with its ~) padded to its column, the long one after.
  Words in_text(text);
  const std::string_view first = in_text.next();
  const std::string_view after = trim_left(in_text.rest());
  if (first.find('~') != std::string_view::npos && short_name(first) && !after.empty() &&
      text.size() - after.size() == short_name_column) {
    w.name = first;
  }
  return w;
}

}  // namespace

std::optional<ListingForm> listing_form_named(std::string_view word) {
  for (const FormWord& f : form_table) {
    if (f.word == word) return f.form;
  }
  return std::nullopt;
}

std::string_view form_word(ListingForm form) { return form_table[static_cast<std::size_t>(form)].word; }

std::string form_words() {
  std::string text;
  for (std::size_t i = 0; i < std::size(form_table); ++i) {
    if (i > 0) text += i + 1 < std::size(form_table) ? ", " : " or ";
    text += form_table[i].word;
  }
  return text;
}

std::string_view passed_over_word(PassedOver kind) { return passed_over_words[static_cast<std::size_t>(kind)]; }

FormedItem& FormReader::add(bool entry, PassedOver kind) {
  if (used_ == items_.size()) items_.emplace_back();
  FormedItem& item = items_[used_++];
  item.entry = entry;
  item.kind = kind;
  item.name.clear();
  item.when.clear();
  return item;
}

std::span<const FormedItem> FormReader::read(std::string_view line) {
  used_ = 0;
  if (all_blank(line)) {
    add(false, PassedOver::blank);
  } else {
    switch (form_) {
      case ListingForm::dir: read_dir(line); break;
      case ListingForm::bare: read_bare(line); break;
      case ListingForm::windows: read_windows(line); break;
      case ListingForm::bbs: read_bbs(line); break;
      case ListingForm::edited:
      case ListingForm::automatic: {
        EntryName formed;
        make_entry_name(line, formed);
        add(true).name = formed;
        break;
      }
    }
  }
  return {items_.data(), used_};
}

// dir /w: the names side by side, a directory's in brackets, perhaps the count of files
// straight after the last one (the emulator writes no line end there).
bool FormReader::frame_line(std::string_view line) {
  const std::string_view text = trim_left(line);
  if (header(text)) {
    add(false, PassedOver::header);
  } else if (footer(text)) {
    add(false, PassedOver::footer);
  } else {
    return false;
  }
  return true;
}

bool FormReader::read_wide(std::string_view line) {
  if (blank(line.front())) return false;
  Words words(line);
  std::size_t names = 0;
  bool bracketed = false;
  bool dotted = false;
  bool tail = false;
  for (std::string_view w = words.next(); !w.empty(); w = words.next()) {
    if (count(w) && names > 0 && footer(line.substr(words.start()))) {
      tail = true;
      break;
    }
    const bool in_brackets = w.size() > 2 && w.front() == '[' && w.back() == ']';
    const std::string_view name = in_brackets ? w.substr(1, w.size() - 2) : w;
    if (name != "." && name != ".." && !short_name(name)) return false;
    bracketed = bracketed || in_brackets;
    dotted = dotted || name.find('.') != std::string_view::npos;
    ++names;
  }
  // DIR's columns cut short ("NEWS     TXT") hold neither brackets nor full stops.
  if (names == 0 || !(bracketed || dotted) || (names == 1 && !bracketed && !tail)) return false;
  Words again(line);
  for (std::size_t k = 0; k < names; ++k) {
    const std::string_view w = again.next();
    const bool in_brackets = w.front() == '[';
    const std::string_view name = in_brackets ? w.substr(1, w.size() - 2) : w;
    if (name == "." || name == "..") {
      add(false, PassedOver::dot);
    } else if (in_brackets) {
      add(false, PassedOver::directory);
    } else {
      cut_name(name, add(true).name);
    }
  }
  if (tail) add(false, PassedOver::footer);
  return true;
}

void FormReader::read_dir(std::string_view line) {
  if (frame_line(line)) return;
  if (read_wide(line)) return;
  const std::string_view name = trim_right(line.substr(0, name_columns));
  if ((name == "." || name == "..") && (line.size() <= name_columns || line[name_columns] == ' ')) {
    add(false, PassedOver::dot);
    return;
  }
  if (line.size() > date_columns && Words(line.substr(date_columns)).next() == "<DIR>") {
    add(false, PassedOver::directory);
    return;
  }
  FormedItem& item = add(true);
  EntryName formed;
  make_entry_name(line, formed);
  item.name = formed;
  item.when.assign(line);
}

void FormReader::read_bare(std::string_view line) {
  std::string_view name = line;
  // mdir -b names every file from its drive's root.
  if (name.starts_with("::/")) name.remove_prefix(3);
  if (name.ends_with('/')) {
    add(false, PassedOver::directory);
  } else if (name == "." || name == "..") {
    add(false, PassedOver::dot);
  } else {
    cut_name(name, add(true).name);
  }
}

void FormReader::read_windows(std::string_view line) {
  if (frame_line(line)) return;
  const std::optional<WindowsLine> w = windows_line(line);
  if (!w) {
    // No line of the form: an entry of the whole line, which fails as any bad name does.
    cut_name(line, add(true).name);
    return;
  }
  if (w->name == "." || w->name == "..") {
    add(false, PassedOver::dot);
    return;
  }
  if (w->directory) {
    add(false, PassedOver::directory);
    return;
  }
  FormedItem& item = add(true);
  cut_name(w->name, item.name);
  std::string time(w->time);
  for (const char c : w->half) time += static_cast<char>(c | 0x20);
  dir_date_text(w->date, time, item.when);
}

void FormReader::read_bbs(std::string_view line) {
  const char first = line.front();
  if (blank(first) || first == '|' || first == '+') {
    add(false, PassedOver::description);
    return;
  }
  if (!name_start(first)) {
    add(false, PassedOver::comment);
    return;
  }
  Words words(line);
  FormedItem& item = add(true);
  item.name.assign(words.next());
  // A size, perhaps, then a date: the day begins at midnight, as no time is given.
  for (int k = 0; k < 2; ++k) {
    const std::string_view w = words.next();
    if (date_shaped(w)) {
      dir_date_text(w, "0:00", item.when);
      break;
    }
    if (!count(w)) break;
  }
}

unsigned forms_fitting(std::string_view line) {
  if (all_blank(line)) return decided_bits;
  unsigned fits = 0;
  const std::string_view text = trim_left(line);
  const bool heading = header(text) || footer(text);
  // DIR's and mdir's lines: a name in columns 1 to 8 and a blank in column 9; a line cut
  // to its name's columns holds no full stop there.
  FormReader wide(ListingForm::dir);
  if (heading || (!blank(line.front()) && (line.size() > name_columns ? line[name_columns] == ' '
                                                                       : line.find('.') == std::string_view::npos))) {
    fits |= bit(ListingForm::dir);
  } else if (wide.read_wide(line)) {
    fits |= bit(ListingForm::dir);
  }
  if (heading || windows_line(line)) fits |= bit(ListingForm::windows);
  // A name alone: no blank before it, none two in a row.
  if (!blank(line.front()) && line.find("  ") == std::string_view::npos && line.find('\t') == std::string_view::npos) {
    fits |= bit(ListingForm::bare);
  }
  if (!name_start(line.front()) || short_name(Words(line).next())) fits |= bit(ListingForm::bbs);
  return fits;
}

void FormDecider::consider(std::string_view line) {
  const unsigned fits = forms_fitting(line);
  fitting_ &= fits;
  for (const ListingForm form : decided_forms) {
    if (fits & bit(form)) ++lines_fitting_[static_cast<std::size_t>(form)];
  }
}

bool FormDecider::decided() const { return std::popcount(fitting_ & decided_bits) == 1; }

ListingForm FormDecider::decision() const {
  for (const ListingForm form : decided_forms) {
    if (fitting_ & bit(form)) return form;
  }
  ListingForm most = ListingForm::dir;
  for (const ListingForm form : decided_forms) {
    if (lines_fitting_[static_cast<std::size_t>(form)] > lines_fitting_[static_cast<std::size_t>(most)]) most = form;
  }
  return most;
}

std::string form_hint(std::string_view line, std::optional<ListingForm> listing_form,
                      std::span<const std::string> lines) {
  const unsigned fits = forms_fitting(line);
  const auto reads_otherwise = [&](ListingForm form, std::string_view l) {
    FormReader reader(form);
    const std::span<const FormedItem> items = reader.read(l);
    EntryName edited;
    make_entry_name(l, edited);
    return items.size() != 1 || !items[0].entry || items[0].name != edited.view();
  };
  // A line that DIR's columns read as they always did is an entry as edited.
  if ((fits & bit(ListingForm::dir)) && !reads_otherwise(ListingForm::dir, line)) return "";
  for (const ListingForm form : decided_forms) {
    if (listing_form && form != *listing_form) continue;
    if (!(fits & bit(form)) || !reads_otherwise(form, line)) continue;
    if (all_blank(line) && std::none_of(lines.begin(), lines.end(), [&](const std::string& l) {
          return !all_blank(l) && reads_otherwise(form, l);
        })) {
      continue;
    }
    return "the listing looks like --form " + std::string(form_word(form));
  }
  return "";
}

std::vector<std::string> PassedOverCount::end_lines() const {
  std::uint64_t all = 0;
  std::string kinds;
  for (std::size_t k = 0; k < passed_over_kinds; ++k) {
    if (by_kind_[k] == 0) continue;
    all += by_kind_[k];
    if (!kinds.empty()) kinds += ", ";
    kinds += std::to_string(by_kind_[k]) + ' ' + std::string(passed_over_words[k]);
  }
  if (all == 0) return {};
  return {all == 1 ? "1 line named no file and was passed over: " + kinds
                   : std::to_string(all) + " lines named no file and were passed over: " + kinds};
}

}  // namespace zb
