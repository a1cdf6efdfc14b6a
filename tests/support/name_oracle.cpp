#include "support/name_oracle.h"

#include <string_view>

#include "console/failure.h"

namespace zb::test {

namespace {

bool separator(char c) { return c == '\\' || c == '/'; }

bool refused(char c) {
  return static_cast<unsigned char>(c) < 32 || std::string_view("\"+,:;<=>[]|").find(c) != std::string_view::npos;
}

}  // namespace

std::string normalised_stepwise(std::string_view name, const DriveState& drives) {
  // 1. The drive.
  std::string built;
  char drive = drives.current_drive();
  if (name.size() >= 2 && name[1] == ':') {
    drive = capital(name[0]);
    name.remove_prefix(2);
  }
  built += drive;
  built += ':';
  // 2. The current directory, unless the path starts at the root. What it puts in
  // front of the name does not count towards the length limit while the name stays
  // beneath it.
  std::string current;  // "\" + the directory + "\", or "\" at the root
  if (name.empty() || !separator(name[0])) {
    const auto dir = drives.current_directory(drive);
    if (!dir) raise_failure(failure::device_unavailable);
    built += '\\';
    built += *dir;
    if (built.back() != '\\') built += '\\';
    current = built.substr(2);
  } else {
    built += name[0];
    name.remove_prefix(1);
  }
  // 3. The rest, one character at a time. `start` is where the present component
  // begins in `built`; `dots` counts its leading full stops while it has nothing else.
  std::size_t start = built.size();
  int dots = 0;
  bool other = false;       // the component holds something besides leading full stops
  bool extension = false;   // ... and an extension has begun
  int name_length = 0;
  int extension_length = 0;
  bool wildcard = false;
  auto check_length = [&] {
    // Beneath the current directory, only what follows it counts ("C:\\" + the rest).
    const bool beneath = !current.empty() && built.compare(2, current.size(), current) == 0;
    const std::size_t counted = beneath ? built.size() - current.size() + 1 : built.size();
    if (counted > 129) raise_failure(failure::bad_file_name);
  };
  // Removes a "." or ".." component that has just ended; true when it did.
  auto resolve = [&]() {
    if (other || dots == 0) return false;
    if (dots == 1) {
      built.erase(start);
      return true;
    }
    // "..": the component before it goes too; there must be one after the root.
    if (start <= 3) raise_failure(failure::bad_file_name);
    std::size_t before = start - 1;  // the separator in front of ".."
    while (before > 3 && !separator(built[before - 1])) --before;
    built.erase(before);
    // Once above the current directory, the whole path counts, even back beneath it.
    if (built.size() < 2 + current.size()) current.clear();
    return true;
  };
  for (char c : name) {
    if (separator(c)) {
      if (!resolve()) built += c;
      start = built.size();
      dots = 0;
      other = extension = false;
      name_length = extension_length = 0;
    } else if (c == '.') {
      if (!other) {
        if (++dots > 2) raise_failure(failure::bad_file_name);
        built += '.';
      } else if (!extension) {
        extension = true;
        built += '.';
      } else {
        raise_failure(failure::bad_file_name);
      }
    } else {
      if (dots > 0 && !other) raise_failure(failure::bad_file_name);
      if (refused(c)) raise_failure(failure::bad_file_name);
      if (c == '*' || c == '?') wildcard = true;
      other = true;
      const char capital_c = capital(c);
      if (!extension && name_length == 8) {
        extension = true;
        built += '.';
      }
      if (!extension) {
        ++name_length;
        built += capital_c;
      } else if (extension_length < 3) {
        ++extension_length;
        built += capital_c;
      }
    }
    check_length();
  }
  // 4. A last "." or ".." as if a separator followed it.
  resolve();
  if (wildcard) raise_failure(failure::bad_file_name);
  return built;
}

std::optional<std::string> beneath_stepwise(std::string_view full, const DriveState& drives) {
  auto separator = [](char c) { return c == '\\' || c == '/'; };
  const char drive = drives.current_drive();
  const auto current = drives.current_directory(drive);
  if (!current || full.size() < 3 || full[0] != drive || full[1] != ':' || !separator(full[2])) {
    return std::nullopt;
  }
  std::string dir(*current);
  if (!dir.empty() && dir.back() != '\\') dir += '\\';
  std::size_t at = 3;
  for (char d : dir) {
    if (at == full.size()) return std::nullopt;
    const char c = full[at++];
    if (separator(d) ? !separator(c) : c != d) return std::nullopt;
  }
  return std::string(full.substr(at));
}

std::string normalised(std::string_view name, const DriveState& drives) {
  DosName built;
  normalise_name(name, drives, built);
  return std::string(built.full());
}

std::optional<std::string> normalised_beneath(std::string_view name, const DriveState& drives) {
  DosName built;
  normalise_name(name, drives, built);
  if (const auto beneath = built.beneath()) return std::string(*beneath);
  return std::nullopt;
}

}  // namespace zb::test
