// Name normalisation on any name, against a few current directories. A name that
// normalises gives a full name that starts with a drive and a separator, holds no "."
// or ".." component, no name part over 8 characters, no extension over 3, no lower-case
// letter and no character the rules refuse, and is its own normal form when it fits the
// length limit whole. Every other name fails with 64 (or 68 on a drive without a
// current directory).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "console/failure.h"
#include "console/names.h"
#include "fuzz/byte_reader.h"
#include "fuzz/check.h"

namespace {

class Drives final : public zb::DriveState {
 public:
  Drives(char drive, std::string directory) : drive_(drive), directory_(std::move(directory)) {}
  char current_drive() const override { return drive_; }
  std::optional<std::string_view> current_directory(char drive) const override {
    if (drive == drive_) return std::string_view(directory_);
    if (drive == 'A') return std::string_view();
    return std::nullopt;  // a drive that does not exist
  }

 private:
  char drive_;
  std::string directory_;
};

bool is_separator(char c) { return c == '\\' || c == '/'; }

bool refused(unsigned char c) {
  if (c < 32) return true;
  for (char r : std::string_view("\"+,:;<=>[]|*?")) {
    if (c == static_cast<unsigned char>(r)) return true;
  }
  return false;
}

void check_shape(const std::string& full, std::string_view name, std::size_t current_directory_length) {
  // Any character before a colon is a drive; the file system refuses the ones it lacks.
  FUZZ_CHECK(full.size() >= 3 && !(full[0] >= 'a' && full[0] <= 'z') && full[1] == ':' &&
                 is_separator(full[2]),
             "'%.*s' gave '%s': no drive and root", int(name.size()), name.data(), full.c_str());
  // The limit does not count the current directory put in front of a name.
  FUZZ_CHECK(full.size() <= 129 + current_directory_length, "'%.*s' gave %zu characters",
             int(name.size()), name.data(), full.size());
  std::size_t start = 3;
  while (start <= full.size()) {
    std::size_t end = start;
    while (end < full.size() && !is_separator(full[end])) ++end;
    std::string_view part(full.data() + start, end - start);
    FUZZ_CHECK(part != "." && part != "..", "'%.*s' gave '%s': a '%.*s' component",
               int(name.size()), name.data(), full.c_str(), int(part.size()), part.data());
    std::size_t dot = part.find('.');
    std::string_view base = part.substr(0, dot);
    FUZZ_CHECK(base.size() <= 8, "'%.*s' gave '%s': a name part of %zu", int(name.size()),
               name.data(), full.c_str(), base.size());
    if (dot != std::string_view::npos) {
      std::string_view ext = part.substr(dot + 1);
      FUZZ_CHECK(ext.find('.') == std::string_view::npos, "'%s': two full stops", full.c_str());
      FUZZ_CHECK(ext.size() <= 3, "'%.*s' gave '%s': an extension of %zu", int(name.size()),
                 name.data(), full.c_str(), ext.size());
      FUZZ_CHECK(!base.empty(), "'%s': a component that starts with a full stop", full.c_str());
    }
    for (unsigned char c : part) {
      FUZZ_CHECK(!(c >= 'a' && c <= 'z') && !refused(c), "'%s' holds byte %02X", full.c_str(),
                 c);
    }
    start = end + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zb::fuzz::ByteReader in(data, size);
  static const char* const directories[] = {"", "WC30", "WC30\\FILES", "WC30\\OLD.DIR\\X"};
  std::uint8_t setup = in.byte();
  Drives drives("CDEZ"[setup & 3], directories[(setup >> 2) & 3]);
  std::string name = in.rest();

  zb::DosName dos;
  try {
    zb::normalise_name(name, drives, dos);
  } catch (const zb::RaisedFailure& raised) {
    FUZZ_CHECK(raised.failure == zb::failure::bad_file_name ||
                   raised.failure == zb::failure::device_unavailable,
               "'%s' failed with %d", name.c_str(), raised.failure.number);
    return 0;
  }
  const std::string full(dos.full());
  check_shape(full, name, std::string_view(directories[(setup >> 2) & 3]).size() + 1);
  // A full name is its own normal form; given whole, from its drive's root, all of it
  // counts towards the limit, the current directory too.
  zb::DosName again;
  try {
    zb::normalise_name(full, drives, again);
  } catch (const zb::RaisedFailure& raised) {
    FUZZ_CHECK(full.size() > 129 && raised.failure == zb::failure::bad_file_name,
               "'%s' gave '%s', which fails with %d", name.c_str(), full.c_str(), raised.failure.number);
    return 0;
  }
  FUZZ_CHECK(again.full() == full, "'%s' gave '%s', which gives '%s'", name.c_str(), full.c_str(),
             std::string(again.full()).c_str());
  // Whichever way the name came to the current directory, its part beneath it is found.
  FUZZ_CHECK(again.beneath() == dos.beneath(), "'%s' and its full form '%s' lie in different places",
             name.c_str(), full.c_str());
  return 0;
}
