#include "console/names.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>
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
constexpr std::size_t max_name_part = 8;  // take_run takes up to eight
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

// The most one component adds before its length is checked: a name part of eight, the
// full stop, an extension of three and the separator that ends it.
constexpr std::size_t longest_component = max_name_part + 1 + max_extension + 1;
// The room a name needs beyond the current directory put in front of it: the length is
// checked as each component ends, and one that ends past the limit fails; a run of
// characters is looked at as the word that begins where it was written.
constexpr std::size_t room_beyond = max_built_length + longest_component + sizeof(std::uint64_t);

// Writes at `o` the characters of the run at `p` (before `end`), up to `most` (at most
// eight), that are written as they are (in capitals); returns how many. All of them are
// written first, each looked up, and a 0 after them; the run then ends at the first 0,
// found in the word they make: no test per character. `o` has room for a word.
std::size_t take_run(const char* p, const char* end, char* o, std::size_t most) {
  const std::size_t count = std::min<std::size_t>(end - p, most);
  auto put = [&](std::size_t i) { o[i] = glyph_table[static_cast<unsigned char>(p[i])]; };
  o[count] = 0;
  // One jump to as many lookups as there are characters, instead of a loop's test of
  // each: every name's every character comes here.
  switch (count) {
    case 8: put(7); [[fallthrough]];
    case 7: put(6); [[fallthrough]];
    case 6: put(5); [[fallthrough]];
    case 5: put(4); [[fallthrough]];
    case 4: put(3); [[fallthrough]];
    case 3: put(2); [[fallthrough]];
    case 2: put(1); [[fallthrough]];
    case 1: put(0); [[fallthrough]];
    default: break;
  }
  constexpr std::uint64_t ones = 0x0101010101010101;
  std::uint64_t word;
  std::memcpy(&word, o, sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  // The lowest byte marked is the first 0: a borrow marks only bytes above one. A run of
  // eight has its 0 beyond the word, which then marks none.
  const std::uint64_t zeros = (word - ones) & ~word & (0x80 * ones);
  return static_cast<std::size_t>(std::countr_zero(zeros)) / 8;
}

// Builds the name at `p` (before `end`) at `o` in `out`, after the drive and any current
// directory, component by component; "." and ".." are resolved as soon as their
// component ends. `allowance`: how much of `out` is the current directory that was put
// in front of the name (with its separator), which the length limit does not count; `out`
// has room for allowance + room_beyond bytes. Returns where the name ends. A ".." that
// takes the name above that directory writes over it: `kept` (the version of the drives
// the front of the room is kept for) is then 0 at once, so that the name is known to lie
// elsewhere and a name that fails after it leaves no front kept that is not there. Every
// rule broken is failure 64,
// so a name fails as soon as one is: a wildcard too, which would have failed at its end.
// The length is checked as each component ends, where what the component wrote is
// longest (a resolved "." or ".." as it stood before it was resolved), so a name fails
// when it ever grew past the limit, as character by character. A name is built once per
// entry: the state stays in locals.
char* build_name(const char* p, const char* const end, char* const out, char* o, std::size_t allowance,
                 std::uint64_t& kept) {
  auto fail = [] { raise_failure(failure::bad_file_name); };
  const char* limit = out + allowance + max_built_length;
  for (;;) {
    char* const start = o;
    if (p != end && *p == '.') {
      // "." or "..", which only a separator or the end may follow; it goes together with
      // that separator.
      const std::size_t dots = p + 1 != end && p[1] == '.' ? 2 : 1;
      p += dots;
      if ((p != end && !is_separator(*p)) || start + dots > limit) fail();
      if (dots == 2) {
        // The component before goes too; the built name always begins with a drive, a
        // colon and the root's separator.
        if (start <= out + root_end) fail();
        char* previous = start - 1;  // the separator before ".."
        while (previous > out + root_end && !is_separator(previous[-1])) --previous;
        o = previous;
        // Above the current directory, the drive's own path is what the name reaches: it
        // counts in full.
        if (previous < out + root_end + allowance) {
          allowance = 0;
          limit = out + max_built_length;
          kept = 0;
        }
      }
      // A last "." or ".." is resolved as if a separator followed it.
      if (p == end) return o;
      ++p;
      if (o > limit) fail();
      continue;
    }
    // The name part: up to eight characters, a run that most names are all of.
    const std::size_t name_part = take_run(p, end, o, max_name_part);
    p += name_part;
    o += name_part;
    if (p == end) break;
    if (*p == '.') {
      *o++ = *p++;
    } else if (glyph_table[static_cast<unsigned char>(*p)] != 0) {
      *o++ = '.';  // the ninth character of a name part begins the extension
    } else {
      if (!is_separator(*p)) fail();  // forbidden, or a wildcard
      *o++ = *p++;
      if (o > limit) fail();
      continue;
    }
    // The extension: up to three characters; any more are dropped.
    const std::size_t extension = take_run(p, end, o, max_extension);
    p += extension;
    o += extension;
    while (p != end && glyph_table[static_cast<unsigned char>(*p)] != 0) ++p;
    if (p == end) break;
    if (!is_separator(*p)) fail();  // a second full stop, forbidden, or a wildcard
    *o++ = *p++;
    if (o > limit) fail();
  }
  if (o > limit) fail();
  return o;
}

}  // namespace

std::string in_capitals(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = capital(c);
  return out;
}

std::optional<DeviceName> table_device(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, Device>, 9> table{{
      {"KYBD", Device::kybd}, {"SCRN", Device::scrn}, {"CONS", Device::cons},
      {"LPT1", Device::lpt1}, {"LPT2", Device::lpt2}, {"LPT3", Device::lpt3},
      {"COM1", Device::com1}, {"COM2", Device::com2}, {"PIPE", Device::pipe}}};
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

std::string_view DosName::put_front(std::string_view name, const DriveState& drives, std::uint64_t version) {
  const char current_drive = drives.current_drive();
  char drive = current_drive;
  if (name.size() >= 2 && name[1] == ':') {
    drive = capital(name[0]);
    name.remove_prefix(2);
  }
  const bool from_root = !name.empty() && is_separator(name.front());
  std::optional<std::string_view> directory;
  if (!from_root) {
    directory = drives.current_directory(drive);
    if (!directory) raise_failure(failure::device_unavailable);
  }
  // Drive, colon and, for a name not from the root, the root's separator, the current
  // directory and its closing separator.
  const bool closing = directory && !directory->empty() && directory->back() != '\\';
  const std::size_t prefix = directory ? root_end + directory->size() + (closing ? 1 : 0) : 2;
  // Room for drive, directory and name at once: grown at most once per directory.
  const std::size_t allowance = directory ? prefix - root_end : 0;
  if (room_.size() < allowance + room_beyond) room_.resize(allowance + room_beyond);
  char* const out = room_.data();
  out[0] = drive;
  out[1] = ':';
  if (directory) {
    out[2] = '\\';
    directory->copy(out + root_end, directory->size());
    if (closing) out[prefix - 1] = '\\';
  }
  prefix_ = prefix;
  current_drive_ = current_drive;
  // Only the current directory of the current drive is kept for the names after.
  version_ = !from_root && drive == current_drive ? version : 0;
  return name;
}

void DosName::settle_beneath(const DriveState& drives) {
  if (const auto current = drives.current_directory(current_drive_)) {
    beneath_ = beneath_start(full(), current_drive_, *current);
  }
}

void normalise_name(std::string_view name, const DriveState& drives, DosName& dos) {
  dos.size_ = 0;
  dos.beneath_ = std::string::npos;
  const std::uint64_t version = drives.version();
  // A name of the current drive, not from the root, in the same version of the drives
  // is built after the front that the name before left in the room; any other first
  // puts its own front there.
  if ((name.size() >= 2 && name[1] == ':') || (!name.empty() && is_separator(name.front())) ||
      dos.version_ != version) {
    name = dos.put_front(name, drives, version);
  }
  char* const out = dos.room_.data();
  std::size_t prefix = dos.prefix_;
  // A name from the root starts with its separator, which opens no component; the
  // current directory put in front does not count towards the length limit.
  const bool from_root = prefix == 2;
  const std::size_t allowance = from_root ? 0 : prefix - root_end;
  if (from_root) {
    out[prefix++] = name.front();
    name.remove_prefix(1);
  }
  dos.size_ = static_cast<std::size_t>(
      build_name(name.data(), name.data() + name.size(), out, out + prefix, allowance, dos.version_) - out);
  if (dos.version_ != 0) {
    dos.beneath_ = prefix;  // the current directory put in front, as the name still stands in it
  } else {
    dos.settle_beneath(drives);
  }
}

std::uint64_t DriveState::next_version() {
  // Shared by every state, so that no two hold the same version.
  static std::atomic<std::uint64_t> last{0};
  return ++last;
}

}  // namespace zb
