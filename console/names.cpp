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

// Each character of a name as it is built (a to z in capitals), or 0 for one that acts
// or is refused: a separator, a full stop, a wildcard, a forbidden one. A table: every
// character of every name is looked up.
constexpr std::array<char, 256> glyph_table = [] {
  std::array<char, 256> table{};
  for (int c = 0; c < 256; ++c) {
    const char ch = static_cast<char>(c);
    if (!is_forbidden(ch) && !is_separator(ch) && ch != '.' && ch != '*' && ch != '?') table[c] = capital(ch);
  }
  return table;
}();

// The room a name needs beyond the current directory put in front of it: past the
// length limit it fails, which one character can pass by two (the full stop put before a
// ninth character of a name part).
constexpr std::size_t room_beyond = max_built_length + 2;

// Builds `name` at `out` after the `size` bytes it holds already (the drive and any
// current directory), component by component; "." and ".." are resolved as soon as
// their component ends. `allowance`: how much of it is the current directory that was
// put in front of the name (with its separator), which the length limit does not count;
// `out` has room for allowance + room_beyond bytes. True when a ".." took the name above
// that directory. `size` is then the name's length; after a failure it is as it was.
// The state is kept in locals and the name written through a pointer: a name is built
// once per entry.
bool build_name(std::string_view name, char* const out, std::size_t& size, std::size_t allowance) {
  enum class Kind { empty, dot, dot_dot, name, extension };
  std::size_t n = size;
  std::size_t limit = allowance + max_built_length;
  // `size` stays as it was: what was put in front. No local escapes, so the state stays
  // in registers.
  auto fail = [] { raise_failure(failure::bad_file_name); };
  Kind kind = Kind::empty;
  std::size_t name_length = 0;
  std::size_t extension_length = 0;
  std::size_t start = n;
  bool wildcard = false;
  bool climbed = false;

  auto take_glyph = [&](char glyph) {
    switch (kind) {
      case Kind::empty:
        kind = Kind::name;
        [[fallthrough]];
      case Kind::name:
        if (name_length < max_name_part) {
          ++name_length;
          out[n++] = glyph;
          return;
        }
        // The ninth character of a name part begins the extension.
        out[n++] = '.';
        kind = Kind::extension;
        [[fallthrough]];
      case Kind::extension:
        if (extension_length < max_extension) {
          ++extension_length;
          out[n++] = glyph;
        }
        return;
      case Kind::dot:
      case Kind::dot_dot:
        fail();
    }
  };
  // Removes a "." component, or a ".." component with the one before it; true when the
  // component was removed. The built name always begins with a drive, a colon and the
  // root's separator.
  auto end_component = [&] {
    const Kind ended = std::exchange(kind, Kind::empty);
    if (ended == Kind::dot) {
      n = start;
    } else if (ended == Kind::dot_dot) {
      if (start <= root_end) fail();
      std::size_t previous = start - 1;  // the separator before ".."
      while (previous > root_end && !is_separator(out[previous - 1])) --previous;
      n = previous;
      // Above the current directory, the drive's own path is what the name reaches: it
      // counts in full.
      if (previous < root_end + allowance) {
        allowance = 0;
        limit = max_built_length;
        climbed = true;
      }
    }
    return ended == Kind::dot || ended == Kind::dot_dot;
  };

  // A name from the root starts with its separator, which opens no component.
  if (!name.empty() && is_separator(name.front())) {
    out[n++] = name.front();
    name.remove_prefix(1);
    start = n;
  }
  for (const char c : name) {
    if (const char glyph = glyph_table[static_cast<unsigned char>(c)]) {
      // Most characters of a name continue its name part.
      if (kind == Kind::name && name_length < max_name_part) {
        ++name_length;
        out[n++] = glyph;
      } else {
        take_glyph(glyph);
      }
    } else if (is_separator(c)) {
      // A "." or ".." goes together with the separator that ends it.
      if (!end_component()) out[n++] = c;
      name_length = extension_length = 0;
      start = n;
    } else if (c == '.') {
      switch (kind) {
        case Kind::empty: kind = Kind::dot; break;
        case Kind::dot: kind = Kind::dot_dot; break;
        case Kind::name: kind = Kind::extension; break;
        case Kind::dot_dot:
        case Kind::extension: fail();
      }
      out[n++] = '.';
    } else if (c == '*' || c == '?') {
      wildcard = true;
      take_glyph(c);
    } else {
      fail();  // forbidden
    }
    if (n > limit) fail();
  }
  // A last "." or ".." is resolved as if a separator followed it.
  end_component();
  if (wildcard) fail();
  size = n;
  return climbed;
}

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
  dos.size_ = 0;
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
  // Drive, colon and, for a name not from the root, the root's separator, the current
  // directory and its closing separator.
  const bool closing = directory && !directory->empty() && directory->back() != '\\';
  const std::size_t prefix = directory ? root_end + directory->size() + (closing ? 1 : 0) : 2;
  const std::size_t allowance = directory ? prefix - root_end : 0;
  // Room for drive, directory and name at once: grown at most once per directory.
  if (dos.room_.size() < allowance + room_beyond) dos.room_.resize(allowance + room_beyond);
  char* const out = dos.room_.data();
  out[0] = drive;
  out[1] = ':';
  if (directory) {
    out[2] = '\\';
    directory->copy(out + root_end, directory->size());
    if (closing) out[prefix - 1] = '\\';
  }
  // The current directory put in front, as the name still stands in it.
  const bool in_current = directory && drive == current_drive;
  dos.size_ = prefix;
  const bool climbed = build_name(name, out, dos.size_, allowance);
  if (in_current && !climbed) {
    dos.beneath_ = prefix;
  } else if (const auto current = drives.current_directory(current_drive)) {
    dos.beneath_ = beneath_start(dos.full(), current_drive, *current);
  }
}

}  // namespace zb
