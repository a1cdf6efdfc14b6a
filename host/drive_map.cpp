/*
 * Turns a drive setting and the working directory into a table of drive roots, then answers
 * lookups from it. The constructor enters C: first, lets parsed entries move it or add others, and
 * picks the current drive last, since that choice compares all the roots. The lookups only read
 * what it left.
 */
#include "host/drive_map.h"

#include <algorithm>

#include "host/host_names.h"

namespace zb {

namespace {

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::string strip_trailing_slashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The canonical form of a path that exists; the path as given otherwise.
std::string canonical(SysCalls& sys, const std::string& path) {
  std::string real;
  return sys.realpath(path, real) ? real : strip_trailing_slashes(path);
}

}  // namespace

std::optional<std::vector<DriveRoot>> parse_drive_map(std::string_view drives, std::string& error) {
  std::vector<DriveRoot> out;
  if (trim_blanks(drives).empty()) return out;
  std::string_view rest = drives;
  for (;;) {
    const std::size_t comma = rest.find(',');
    const std::string_view item = trim_blanks(rest.substr(0, comma));
    // An empty item is refused at the end too: in "D=/a," the comma leaves an empty rest for one
    // more round.
    if (item.empty()) {
      error = "empty entry in \"" + std::string(drives) + "\"; write LETTER=/path entries separated by commas";
      return std::nullopt;
    }
    const bool letter = (item[0] >= 'A' && item[0] <= 'Z') || (item[0] >= 'a' && item[0] <= 'z');
    if (!letter || item.size() < 3 || item[1] != '=' || item[2] != '/') {
      error = "\"" + std::string(item) + "\" is not a drive letter, \"=\" and an absolute path, as in D=/srv/cdrom";
      return std::nullopt;
    }
    const char drive = capital(item[0]);
    // Compared after capital(), so "d=/a,D=/b" counts as the same drive twice.
    if (std::any_of(out.begin(), out.end(), [&](const DriveRoot& d) { return d.letter == drive; })) {
      error = std::string("drive ") + drive + " is given twice";
      return std::nullopt;
    }
    out.push_back({drive, strip_trailing_slashes(std::string(item.substr(2)))});
    if (comma == std::string_view::npos) return out;
    rest.remove_prefix(comma + 1);
  }
}

DriveMap::DriveMap(std::string_view drives, const std::string& cwd, SysCalls& sys)
    : cwd_(cwd.empty() ? cwd : canonical(sys, cwd)) {
  std::string error;
  drives_.push_back({'C', "/"});
  for (const DriveRoot& d : parse_drive_map(drives, error).value_or(std::vector<DriveRoot>{})) {
    // Resolved the same way as cwd_, because the choice below compares plain text: a root given
    // through a symbolic link would otherwise not be a prefix of the working directory.
    const std::string root = canonical(sys, d.root);
    auto it = std::find_if(drives_.begin(), drives_.end(), [&](const DriveRoot& r) { return r.letter == d.letter; });
    if (it != drives_.end()) {
      it->root = root;
    } else {
      drives_.push_back({d.letter, root});
    }
  }
  // The current drive holds the working directory at the deepest root.
  if (!cwd_.starts_with('/')) return;
  std::size_t best = 0;
  for (const auto& d : drives_) {
    // The added "/" keeps /srv/cdrom from holding /srv/cdrom2. With C at / and D at /srv/cdrom,
    // /srv/cdrom/games is first taken by C (length 1), then by D (length 10), which leaves
    // "games". Of two equal roots the earlier entry stays.
    const bool holds = d.root == "/" || cwd_ == d.root || cwd_.starts_with(d.root + "/");
    if (holds && (!current_dir_ || d.root.size() > best)) {
      best = d.root.size();
      current_drive_ = d.letter;
      std::string_view below = cwd_;
      if (d.root != "/") below.remove_prefix(d.root.size());
      while (!below.empty() && below.front() == '/') below.remove_prefix(1);
      current_dir_ = dos_text(below);
    }
  }
}

// Letters are compared as stored, in capitals. The view of the current directory points into this
// object and must not outlive it.
std::optional<std::string_view> DriveMap::current_directory(char letter) const {
  if (letter == current_drive_) {
    if (!current_dir_) return std::nullopt;
    return std::string_view(*current_dir_);
  }
  if (!root(letter)) return std::nullopt;
  return std::string_view();  // every other drive stands at its root
}

const std::string* DriveMap::root(char letter) const {
  for (const auto& d : drives_) {
    if (d.letter == letter) return &d.root;
  }
  return nullptr;
}

}  // namespace zb
