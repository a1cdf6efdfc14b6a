/*
 * Turns the drive list into checked letter and root pairs, and places the process's working
 * directory among them. Parsing only looks at the text; the file system is first asked about a
 * root when the map is built. The working directory is held by a descriptor that moves into the
 * map, and its path is compared with each root to choose the current drive and directory. These
 * are settled in the constructor, so later queries make no system calls.
 */
#include "host/files/drive_map.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "host/files/host_names.h"

namespace zb {

namespace {

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The size test keeps "/" whole, while "/srv//" becomes "/srv".
std::string strip_trailing_slashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The canonical form of a path that exists; the path as given otherwise.
std::string canonical(SysCalls& sys, const std::string& path) {
  std::string real;
  // A root that cannot be resolved stays mapped under its given path; building the map does not
  // fail for it.
  return sys.realpath(path, real) ? real : strip_trailing_slashes(path);
}

}  // namespace

std::optional<std::vector<DriveRoot>> parse_drive_map(std::string_view drives, std::string& error) {
  std::vector<DriveRoot> out;
  // Blank text is accepted here because the loop below takes an empty entry as an error, as in
  // "D=/a," after its last comma.
  if (trim_blanks(drives).empty()) return out;
  std::string_view rest = drives;
  for (;;) {
    const std::size_t comma = rest.find(',');
    const std::string_view item = trim_blanks(rest.substr(0, comma));
    if (item.empty()) {
      error = "empty entry in \"" + std::string(drives) + "\"; write LETTER=/path entries separated by commas";
      return std::nullopt;
    }
    const bool letter = (item[0] >= 'A' && item[0] <= 'Z') || (item[0] >= 'a' && item[0] <= 'z');
    // The length is tested before the second and third characters are read.
    if (!letter || item.size() < 3 || item[1] != '=' || item[2] != '/') {
      error = "\"" + std::string(item) + "\" is not a drive letter, \"=\" and an absolute path, as in D=/srv/cdrom";
      return std::nullopt;
    }
    const char drive = capital(item[0]);
    if (std::any_of(out.begin(), out.end(), [&](const DriveRoot& d) { return d.letter == drive; })) {
      error = std::string("drive ") + drive + " is given twice";
      return std::nullopt;
    }
    // "d=/srv/cd/" is stored as letter D with root "/srv/cd".
    out.push_back({drive, strip_trailing_slashes(std::string(item.substr(2)))});
    if (comma == std::string_view::npos) return out;
    rest.remove_prefix(comma + 1);
  }
}

WorkingDirectory::WorkingDirectory(int fd, std::string path, SysCalls& sys)
    : fd_(fd), path_(std::move(path)), sys_(&sys) {}

WorkingDirectory::~WorkingDirectory() {
  if (fd_ >= 0) sys_->close(fd_);
}

WorkingDirectory::WorkingDirectory(WorkingDirectory&& other) noexcept
    : fd_(other.fd_), path_(std::move(other.path_)), sys_(other.sys_) {
  // Leaves one owner of the descriptor, so it is closed once.
  other.fd_ = -1;
}

std::optional<WorkingDirectory> hold_working_directory(SysCalls& sys, std::string& error) {
  constexpr int flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
  int fd = sys.openat(AT_FDCWD, ".", flags);
  // A directory the user may not search is still the one the process stands in: the
  // kernel's own link to it needs no search permission.
  if (fd < 0 && errno == EACCES) fd = sys.openat(AT_FDCWD, "/proc/self/cwd", flags);
  if (fd < 0) {
    error = std::string("the working directory cannot be opened: ") + std::strerror(errno);
    return std::nullopt;
  }
  // The path of the directory held (no one can swap the process's own working
  // directory under it): the kernel's canonical form, with no link left to resolve.
  std::string path;
  if (sys.working_directory(path)) return WorkingDirectory(fd, std::move(path), sys);
  // Kept now, since the calls below may overwrite errno.
  const int gone = errno;
  std::string name;
  // Asked while the descriptor is still open, as its entry under /proc goes with it.
  const bool named = sys.readlink("/proc/self/fd/" + std::to_string(fd), name);
  sys.close(fd);
  constexpr std::string_view removed = " (deleted)";
  // Linux adds this suffix to the link of a directory that was removed.
  if (named && name.ends_with(removed)) {
    name.resize(name.size() - removed.size());
    error = "the working directory " + name + " has been removed; start zerobyte in one that exists";
  } else {
    error = "the working directory " + (named ? name + " " : std::string()) + "has no path from the root (" +
            std::strerror(gone) + "); start zerobyte in one that has";
  }
  return std::nullopt;
}

DriveMap::DriveMap(const std::vector<DriveRoot>& drives, WorkingDirectory cwd, SysCalls& sys)
    : cwd_(std::move(cwd)) {
  // Put in first, so that a given C: replaces this root instead of adding a second one.
  drives_.push_back({'C', "/"});
  for (const DriveRoot& d : drives) {
    // The working directory's path is canonical, so a root reached through a link would not match
    // it as text.
    const std::string root = canonical(sys, d.root);
    auto it = std::find_if(drives_.begin(), drives_.end(), [&](const DriveRoot& r) { return r.letter == d.letter; });
    if (it != drives_.end()) {
      it->root = root;
    } else {
      drives_.push_back({d.letter, root});
    }
  }
  // The current drive holds the working directory at the deepest root.
  const std::string& path = cwd_.path();
  std::size_t best = 0;
  for (const auto& d : drives_) {
    // The added "/" keeps "/srv/cd" from holding "/srv/cdrom".
    const bool holds = d.root == "/" || path == d.root || path.starts_with(d.root + "/");
    // In "/srv/cdrom/games", C: at "/" matches first with length 1, then D: at "/srv/cdrom" wins
    // with 10, leaving "games". Of equal roots the earlier stays.
    if (holds && (!current_dir_ || d.root.size() > best)) {
      best = d.root.size();
      current_drive_ = d.letter;
      std::string_view below = path;
      if (d.root != "/") below.remove_prefix(d.root.size());
      while (!below.empty() && below.front() == '/') below.remove_prefix(1);
      current_dir_ = dos_text(below);
    }
  }
}

std::optional<std::string_view> DriveMap::current_directory(char letter) const {
  if (letter == current_drive_) {
    // No root holds the working directory; the current drive is then still C.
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
  // A pointer returned above stays valid as long as the map, whose drives change only in the
  // constructor.
  return nullptr;
}

}  // namespace zb
