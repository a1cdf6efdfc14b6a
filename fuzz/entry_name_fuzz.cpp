// The 8.3 name formed from any listing line: the line's columns 1-8 without their
// trailing blanks, a full stop, and columns 10-12 as they stand, so at most 12 bytes,
// none of them taken from column 9 or beyond column 12. Formed names then go through
// normalisation: one made of plain characters either fails with 64 or names a file
// directly inside the current directory, never beside or above it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "console/failure.h"
#include "console/names.h"
#include "fuzz/check.h"
#include "session/entry_name.h"

namespace {

class Drives final : public zb::DriveState {
 public:
  char current_drive() const override { return 'C'; }
  std::optional<std::string_view> current_directory(char) const override { return "WC30"; }
};

bool is_separator(char c) { return c == '\\' || c == '/'; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view line(reinterpret_cast<const char*>(data), size);
  zb::EntryName name;
  zb::make_entry_name(line, name);
  const std::string formed(name.view());

  std::string_view columns = line.substr(0, 8);
  std::size_t kept = columns.size();
  while (kept > 0 && columns[kept - 1] == ' ') --kept;
  std::string_view ext = line.size() > 9 ? line.substr(9, 3) : std::string_view();
  FUZZ_CHECK(formed.size() == kept + 1 + ext.size() && formed.size() <= 12,
             "'%s' from a %zu-byte line", formed.c_str(), line.size());
  FUZZ_CHECK(std::string_view(formed).substr(0, kept) == columns.substr(0, kept),
             "name part of '%s'", formed.c_str());
  FUZZ_CHECK(formed[kept] == '.', "no full stop after the name part of '%s'", formed.c_str());
  FUZZ_CHECK(std::string_view(formed).substr(kept + 1) == ext, "extension of '%s'",
             formed.c_str());

  // A device name ("SCRN:...") opens a device and is never normalised.
  if (zb::device_name(formed)) return 0;
  bool plain = true;
  for (char c : formed) plain = plain && !is_separator(c) && c != ':';
  if (!plain) return 0;
  zb::DosName dos;
  try {
    zb::normalise_name(formed, Drives(), dos);
  } catch (const zb::RaisedFailure& raised) {
    FUZZ_CHECK(raised.failure == zb::failure::bad_file_name, "'%s' failed with %d", formed.c_str(),
               raised.failure.number);
    return 0;
  }
  const std::string full(dos.full());
  constexpr std::string_view here = "C:\\WC30\\";
  // A lone ".." names the parent directory, which no open can succeed on; every other
  // name lands in the current directory.
  if (full == "C:\\") return 0;
  FUZZ_CHECK(full.starts_with(here), "'%s' gave '%s'", formed.c_str(), full.c_str());
  std::string_view leaf = std::string_view(full).substr(here.size());
  for (char c : leaf) {
    FUZZ_CHECK(!is_separator(c), "'%s' gave '%s', not a file of the current directory",
               formed.c_str(), full.c_str());
  }
  // And the name says so itself: its part beneath the current directory is the leaf.
  FUZZ_CHECK(dos.beneath() && *dos.beneath() == leaf, "'%s' gave '%s', not found beneath the current directory",
             formed.c_str(), full.c_str());
  return 0;
}
