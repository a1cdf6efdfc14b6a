#include "console/names.h"

#include <array>
#include <utility>

#include "console/failure.h"

namespace zb {

namespace {

// Characters a DOS name may not hold; control characters are refused as well. A table:
// every character of every name is looked up.
constexpr std::array<bool, 256> forbidden_table = [] {
  std::array<bool, 256> table{};
  for (int c = 0; c < 32; ++c) table[c] = true;
  for (char c : std::string_view("\"+,:;<=>[]|")) table[static_cast<unsigned char>(c)] = true;
  return table;
}();
constexpr bool is_forbidden(char c) { return forbidden_table[static_cast<unsigned char>(c)]; }

// The longest a built name may grow, not counting the current directory it was given:
// the host's path to the working directory is no part of what a name chose.
constexpr std::size_t max_built_length = 129;
constexpr std::size_t root_end = 3;  // "C:\"
constexpr std::size_t max_name_part = 8;
constexpr std::size_t max_extension = 3;

// The name is built in `built`, component by component; "." and ".." are resolved as
// soon as their component ends.
class Normaliser {
 public:
  /// `allowance`: how much of `built` is the current directory that was put in front of
  /// the name (with its separator), which the length limit does not count.
  Normaliser(std::string& built, std::size_t allowance) : built_(built), allowance_(allowance) {}

  void take(char c) {
    if (is_separator(c)) {
      // A "." or ".." goes together with the separator that ends it.
      if (!end_component()) built_ += c;
      start_component();
    } else if (c == '.') {
      take_full_stop();
    } else {
      take_character(capital(c));
    }
    if (built_.size() - allowance_ > max_built_length) raise_failure(failure::bad_file_name);
  }

  // A last "." or ".." is resolved as if a separator followed it.
  void finish() {
    end_component();
    if (wildcard_) raise_failure(failure::bad_file_name);
  }

  /// True when a ".." took the name above the current directory put in front of it.
  bool climbed() const { return climbed_; }

  void start_component() {
    kind_ = Kind::empty;
    name_length_ = extension_length_ = 0;
    start_ = built_.size();
  }

 private:
  enum class Kind { empty, dot, dot_dot, name, extension };

  void take_full_stop() {
    switch (kind_) {
      case Kind::empty: kind_ = Kind::dot; break;
      case Kind::dot: kind_ = Kind::dot_dot; break;
      case Kind::name: kind_ = Kind::extension; break;
      case Kind::dot_dot:
      case Kind::extension: raise_failure(failure::bad_file_name);
    }
    built_ += '.';
  }

  void take_character(char c) {
    if (kind_ == Kind::dot || kind_ == Kind::dot_dot || is_forbidden(c)) {
      raise_failure(failure::bad_file_name);
    }
    if (c == '*' || c == '?') wildcard_ = true;
    if (kind_ == Kind::empty) kind_ = Kind::name;
    if (kind_ == Kind::name) {
      if (name_length_ == max_name_part) {
        // The ninth character of a name part begins the extension.
        built_ += '.';
        kind_ = Kind::extension;
      } else {
        ++name_length_;
        built_ += c;
        return;
      }
    }
    if (extension_length_ < max_extension) {
      ++extension_length_;
      built_ += c;
    }
  }

  // Removes a "." component, or a ".." component with the one before it. The built
  // name always begins with a drive, a colon and the root's separator.
  // True when the component was removed.
  bool end_component() {
    const Kind kind = std::exchange(kind_, Kind::empty);
    if (kind == Kind::dot) {
      built_.resize(start_);
    } else if (kind == Kind::dot_dot) {
      if (start_ <= root_end) raise_failure(failure::bad_file_name);
      std::size_t previous = start_ - 1;  // the separator before ".."
      while (previous > root_end && !is_separator(built_[previous - 1])) --previous;
      built_.resize(previous);
      // Above the current directory, the drive's own path is what the name reaches: it
      // counts in full.
      if (previous < root_end + allowance_) {
        allowance_ = 0;
        climbed_ = true;
      }
    }
    return kind == Kind::dot || kind == Kind::dot_dot;
  }

  std::string& built_;
  std::size_t allowance_;
  Kind kind_ = Kind::empty;
  std::size_t name_length_ = 0;
  std::size_t extension_length_ = 0;
  std::size_t start_ = 0;
  bool wildcard_ = false;
  bool climbed_ = false;
};

}  // namespace

std::string in_capitals(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = capital(c);
  return out;
}

std::optional<DeviceName> device_name(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, Device>, 9> table{{
      {"KYBD", Device::kybd}, {"SCRN", Device::scrn}, {"CONS", Device::cons},
      {"LPT1", Device::lpt1}, {"LPT2", Device::lpt2}, {"LPT3", Device::lpt3},
      {"COM1", Device::com1}, {"COM2", Device::com2}, {"PIPE", Device::pipe}}};
  if (name.size() < 5 || name[4] != ':') return std::nullopt;
  const std::string head = in_capitals(name.substr(0, 4));
  for (auto [text, device] : table) {
    if (head == text) return DeviceName{device, std::string(name.substr(5))};
  }
  return std::nullopt;
}

namespace {

// Each character of a plain name as it is built (a to z in capitals), or 0 for one that
// is not plain: a separator, a full stop, a wildcard or a forbidden one.
constexpr std::array<char, 256> plain_table = [] {
  std::array<char, 256> table{};
  for (int c = 0; c < 256; ++c) {
    const char ch = static_cast<char>(c);
    if (!is_forbidden(ch) && !is_separator(ch) && ch != '.' && ch != '*' && ch != '?') table[c] = capital(ch);
  }
  return table;
}();

// Appends a plain name: a name part of one to eight plain characters and, after a full
// stop, an extension of up to three, the name a listing entry nearly always is. Nothing
// of it is resolved, cut or refused, so it is built as it stands, in capitals, and the
// length limit is met at its end if anywhere. False, with `built` as it was, for any
// other name.
bool append_plain_name(std::string_view name, std::string& built) {
  if (name.empty() || name.size() > max_name_part + 1 + max_extension) return false;
  const std::size_t size = built.size();
  built.resize(size + name.size());
  char* out = built.data() + size;
  std::size_t name_length = 0;
  std::size_t extension_length = 0;
  bool stop = false;
  for (char c : name) {
    const char plain = plain_table[static_cast<unsigned char>(c)];
    if (plain != 0 && (stop ? ++extension_length <= max_extension : ++name_length <= max_name_part)) {
      *out++ = plain;
    } else if (c == '.' && !stop && name_length > 0) {
      stop = true;
      *out++ = '.';
    } else {
      built.resize(size);
      return false;
    }
  }
  return true;
}

}  // namespace

namespace {

// Where the part of `built` beneath `current` (the current drive's current directory)
// begins, or npos when it lies elsewhere. Compared as text, separators of either kind:
// a name from a root or one that climbed with ".." may come back beneath it.
std::size_t beneath_start(std::string_view built, char drive, std::string_view current) {
  if (built.size() < root_end || built[0] != drive || built[1] != ':' || !is_separator(built[2])) {
    return std::string::npos;
  }
  const bool closing = !current.empty() && current.back() != '\\';
  const std::size_t prefix = root_end + current.size() + (closing ? 1 : 0);
  if (built.size() < prefix) return std::string::npos;
  for (std::size_t i = 0; i < current.size(); ++i) {
    const char c = built[root_end + i];
    if (is_separator(current[i]) ? !is_separator(c) : c != current[i]) return std::string::npos;
  }
  if (closing && !is_separator(built[root_end + current.size()])) return std::string::npos;
  return prefix;
}

}  // namespace

void normalise_name(std::string_view name, const DriveState& drives, DosName& dos) {
  std::string& built = dos.text_;
  built.clear();
  dos.beneath_ = std::string::npos;
  const char current_drive = drives.current_drive();
  char drive = current_drive;
  if (name.size() >= 2 && name[1] == ':') {
    drive = capital(name[0]);
    name.remove_prefix(2);
  }
  std::optional<std::string_view> directory;
  if (name.empty() || !is_separator(name.front())) {
    directory = drives.current_directory(drive);
    if (!directory) raise_failure(failure::device_unavailable);
  }
  // Room for drive, directory and name at once: at most one allocation per name.
  built.reserve(root_end + (directory ? directory->size() + 1 : 0) + max_built_length + 1);
  built += drive;
  built += ':';
  std::size_t allowance = 0;
  if (directory) {
    built += '\\';
    built += *directory;
    if (built.back() != '\\') built += '\\';
    allowance = built.size() - root_end;
  }
  // The current directory put in front, as the name still stands in it.
  const bool in_current = directory && drive == current_drive;
  const std::size_t prefix = built.size();
  if (built.back() == '\\' && append_plain_name(name, built)) {
    if (built.size() - allowance > max_built_length) raise_failure(failure::bad_file_name);
    if (in_current) dos.beneath_ = prefix;
    return;
  }
  Normaliser normaliser(built, allowance);
  // A name from the root starts with its separator, which opens no component.
  if (!name.empty() && is_separator(name.front())) {
    built += name.front();
    name.remove_prefix(1);
  }
  normaliser.start_component();
  for (char c : name) normaliser.take(c);
  normaliser.finish();
  if (in_current && !normaliser.climbed()) {
    dos.beneath_ = prefix;
  } else if (const auto current = drives.current_directory(current_drive)) {
    dos.beneath_ = beneath_start(built, current_drive, *current);
  }
}

}  // namespace zb
