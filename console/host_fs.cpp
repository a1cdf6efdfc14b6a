#include "console/host_fs.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <map>

#include "console/cp437.h"
#include "console/failure.h"
#include "console/host_errors.h"
#include "console/sys_calls.h"

namespace zb {

namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

std::string upper_ascii(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::string strip_trailing_slashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string canonical(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (!real) return strip_trailing_slashes(path);
  std::string result = real;
  std::free(real);
  return result;
}

// Host text (UTF-8) as DOS text: code page 437 where it has the character, the
// original bytes where it does not; a to z in capitals.
std::string host_to_dos(std::string_view host) {
  static const std::map<char32_t, char> reverse = [] {
    std::map<char32_t, char> m;
    for (unsigned b = 0x80; b < 0x100; ++b) m[cp437_to_unicode[b]] = static_cast<char>(b);
    return m;
  }();
  std::string out;
  for (std::size_t i = 0; i < host.size();) {
    const auto lead = static_cast<unsigned char>(host[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (length == 1 || i + length > host.size()) {
      out += host[i] == '/' ? '\\' : host[i];
      ++i;
      continue;
    }
    char32_t c = lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) c = (c << 6) | (static_cast<unsigned char>(host[i + k]) & 0x3F);
    const auto it = reverse.find(c);
    if (it != reverse.end()) {
      out += it->second;
    } else {
      out.append(host.substr(i, length));
    }
    i += length;
  }
  return upper_ascii(out);
}

struct DriveEntry {
  char letter;
  std::string root;
};

bool parse_drive_map(std::string_view drives, std::vector<DriveEntry>& out, std::string& error) {
  if (trim_blanks(drives).empty()) return true;
  std::string_view rest = drives;
  for (;;) {
    const std::size_t comma = rest.find(',');
    const std::string_view item = trim_blanks(rest.substr(0, comma));
    const std::string shown = "\"" + std::string(item) + "\"";
    if (item.empty()) {
      error = "empty entry in \"" + std::string(drives) + "\"; write LETTER=/path entries separated by commas";
      return false;
    }
    const bool letter = item.size() >= 1 && ((item[0] >= 'A' && item[0] <= 'Z') || (item[0] >= 'a' && item[0] <= 'z'));
    if (!letter || item.size() < 3 || item[1] != '=' || item[2] != '/') {
      error = shown + " is not a drive letter, \"=\" and an absolute path, as in D=/srv/cdrom";
      return false;
    }
    const char drive = static_cast<char>(item[0] & ~0x20);
    for (const auto& d : out) {
      if (d.letter == drive) {
        error = std::string("drive ") + drive + " is given twice";
        return false;
      }
    }
    out.push_back({drive, strip_trailing_slashes(std::string(item.substr(2)))});
    if (comma == std::string_view::npos) return true;
    rest.remove_prefix(comma + 1);
  }
}

// The components of a normalised name after its drive and root, split at separators;
// empty components (two separators in a row) are dropped as the host drops them. The
// last one is empty when the name ends in a separator (a directory).
std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || is_separator(path[i])) {
      if (i > start || i == path.size()) parts.push_back(path.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

// The host name of a component, or failure 64 when nothing of its name part is left.
std::string host_name_of(std::string_view component) {
  std::string host = host_component(component);
  if (host.empty()) raise_failure(failure::bad_file_name);
  return host;
}

constexpr int read_flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
constexpr int write_flags = O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW;
constexpr mode_t new_file_mode = 0666;  // "no attributes": read and write, less the umask

}  // namespace

bool check_drive_map(std::string_view drives, std::string& error) {
  std::vector<DriveEntry> entries;
  return parse_drive_map(drives, entries, error);
}

std::string host_component(std::string_view dos) {
  // ASCII without blanks, the usual case: trimming leaves it as it is, and it is its own
  // UTF-8, so the host name is the name itself, less a bare trailing full stop.
  std::size_t first_stop = std::string_view::npos;
  bool plain = true;
  for (std::size_t i = 0; i < dos.size() && plain; ++i) {
    const auto c = static_cast<unsigned char>(dos[i]);
    if (c == '.' && first_stop == std::string_view::npos) first_stop = i;
    plain = c < 0x80 && c != ' ';
  }
  if (plain) {
    if (dos.empty() || first_stop == 0) return {};
    if (first_stop == dos.size() - 1) return std::string(dos.substr(0, first_stop));
    return std::string(dos);
  }
  const std::size_t stop = dos.find('.');
  std::string_view name = dos.substr(0, stop);
  std::string_view extension = stop == std::string_view::npos ? std::string_view() : dos.substr(stop + 1);
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  while (!extension.empty() && extension.back() == ' ') extension.remove_suffix(1);
  if (name.empty()) return {};
  // Plain ASCII, the usual case, is its own UTF-8.
  auto append = [](std::string& out, std::string_view text) {
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
      out.append(text);
    } else {
      out += cp437_name_to_utf8(text);
    }
  };
  std::string host;
  host.reserve(name.size() + 1 + extension.size());
  append(host, name);
  if (!extension.empty()) {
    host += '.';
    append(host, extension);
  }
  return host;
}

namespace {

constexpr std::size_t filter_words = std::size_t{1} << 16;  // 4 Mi bits in 512 KiB
constexpr std::uint64_t filter_mask = filter_words * 64 - 1;
constexpr int filter_probes = 3;  // about 1 in 2,700 wrong guesses at 100,000 names

bool holds_lower(std::string_view name) {
  return std::any_of(name.begin(), name.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

// Bit k of a name in the filter.
std::uint64_t filter_bit(std::uint64_t hash, int k) {
  const std::uint64_t step = (hash >> 32) | 1;
  return (hash + static_cast<std::uint64_t>(k) * step) & filter_mask;
}

}  // namespace

void HostFs::DirCache::add(const std::string& name, unsigned char type) {
  if (!holds_lower(name)) {
    if (type != DT_REG) irregular.insert(name);
    if (!capitals) {
      // calloc hands out fresh zero pages: only the ones a bit falls in take memory.
      capitals.reset(static_cast<std::uint64_t*>(std::calloc(filter_words, sizeof(std::uint64_t))));
      if (!capitals) throw std::bad_alloc();
    }
    const std::uint64_t hash = std::hash<std::string_view>{}(name);
    for (int k = 0; k < filter_probes; ++k) {
      const std::uint64_t bit = filter_bit(hash, k);
      capitals[bit / 64] |= std::uint64_t{1} << (bit % 64);
    }
    // A capital name read after names in other case matches exactly.
    auto it = names.find(name);
    if (it != names.end()) it->second = name;
    return;
  }
  std::string key = upper_ascii(name);
  auto [it, inserted] = names.try_emplace(key, name);
  // Among names that differ only in case, the one in capitals matches exactly; the
  // others are taken in a fixed order so the choice does not depend on the scan.
  if (!inserted && it->second != it->first && name < it->second) it->second = name;
}

bool HostFs::DirCache::may_hold(std::string_view capital) const {
  if (!capitals) return false;
  const std::uint64_t hash = std::hash<std::string_view>{}(capital);
  for (int k = 0; k < filter_probes; ++k) {
    const std::uint64_t bit = filter_bit(hash, k);
    if (!(capitals[bit / 64] & (std::uint64_t{1} << (bit % 64)))) return false;
  }
  return true;
}

void HostFs::DirCache::settle(int dir_fd) {
  // A capital name read before names in other case: the filter may only guess, the
  // directory tells.
  for (auto& [key, real] : names) {
    struct stat st {};
    if (real != key && may_hold(key) && ::fstatat(dir_fd, key.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      real = key;
    }
  }
}

const std::string* HostFs::DirCache::find(const std::string& name) const {
  if (names.empty()) return nullptr;
  auto it = names.find(upper_ascii(name));
  return it == names.end() ? nullptr : &it->second;
}

HostFs::HostFs(std::string_view drives, std::string cwd) : cwd_(canonical(cwd)) {
  std::vector<DriveEntry> entries;
  std::string error;
  parse_drive_map(drives, entries, error);
  drives_.push_back({'C', "/"});
  for (const auto& s : entries) {
    const std::string root = canonical(s.root);
    auto it = std::find_if(drives_.begin(), drives_.end(), [&](const Drive& d) { return d.letter == s.letter; });
    if (it != drives_.end()) {
      it->root = root;
    } else {
      drives_.push_back({s.letter, root});
    }
  }
  // The current drive holds the working directory at the deepest root.
  std::size_t best = 0;
  if (!cwd_.starts_with('/')) return;
  for (const auto& d : drives_) {
    const bool holds = d.root == "/" || cwd_ == d.root || cwd_.starts_with(d.root + "/");
    if (holds && (!current_dir_ || d.root.size() > best)) {
      best = d.root.size();
      current_drive_ = d.letter;
      std::string below = d.root == "/" ? cwd_ : cwd_.substr(d.root.size());
      while (!below.empty() && below.front() == '/') below.erase(0, 1);
      current_dir_ = host_to_dos(below);
    }
  }
}

HostFs::~HostFs() {
  if (cwd_fd_ >= 0) sys::close(cwd_fd_);
}

char HostFs::current_drive() const { return current_drive_; }

std::optional<std::string> HostFs::current_directory(char letter) const {
  if (!drive(letter)) return std::nullopt;
  if (letter == current_drive_) return current_dir_;
  return std::string();  // every other drive stands at its root
}

bool HostFs::append_current_directory(char letter, std::string& out) const {
  if (letter == current_drive_) {
    // The current drive is always one of the table.
    if (!current_dir_) return false;
    out += *current_dir_;
    return true;
  }
  return drive(letter) != nullptr;  // every other drive stands at its root
}

const HostFs::Drive* HostFs::drive(char letter) const {
  for (const auto& d : drives_) {
    if (d.letter == letter) return &d;
  }
  return nullptr;
}

bool HostFs::beneath_current_directory(std::string_view normalised) const {
  if (!current_dir_ || normalised.size() < 3 || normalised[0] != current_drive_ || normalised[1] != ':') {
    return false;
  }
  // The name must go on with a separator, the current directory and a separator (one
  // only at the root). Asked once or twice per entry: compared in place.
  const std::string& dir = *current_dir_;
  const bool closing = !dir.empty() && dir.back() != '\\';
  if (normalised.size() - 2 < 1 + dir.size() + (closing ? 1 : 0)) return false;
  if (!is_separator(normalised[2])) return false;
  // The directory's own spelling, backslashes and all, is the usual case.
  if (normalised.compare(3, dir.size(), dir) != 0) {
    for (std::size_t i = 0; i < dir.size(); ++i) {
      const char c = normalised[3 + i];
      if (is_separator(dir[i]) ? !is_separator(c) : c != dir[i]) return false;
    }
  }
  return !closing || is_separator(normalised[3 + dir.size()]);
}

int HostFs::cwd_fd() {
  if (cwd_fd_ < 0) {
    cwd_fd_ = sys::openat(AT_FDCWD, cwd_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (cwd_fd_ < 0) raise_failure(failure_for(FileStep::path, errno));
  }
  return cwd_fd_;
}

// Opens one name in a directory without following a symbolic link. A link where a
// directory is wanted reports ENOTDIR; it is told apart as the link (ELOOP) it is.
int HostFs::open_no_follow(int dir, const std::string& name, int flags, mode_t mode) {
  const int fd = sys::openat(dir, name.c_str(), flags | O_NOFOLLOW, mode);
  if (fd < 0 && errno == ENOTDIR && (flags & O_DIRECTORY)) {
    struct stat st {};
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) errno = ELOOP;
  }
  return fd;
}

// Opens a path relative to the working directory without leaving it and without
// following any symbolic link. One component needs no more than O_NOFOLLOW; longer
// paths go through openat2, or one component at a time where the kernel or a sandbox
// refuses openat2.
int HostFs::open_beneath(const std::string& relative, int flags, mode_t mode) {
  const int base = cwd_fd();
  if (relative.find('/') == std::string::npos) return open_no_follow(base, relative, flags, mode);
  constexpr std::uint64_t resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  for (int attempt = 0; attempt < 8; ++attempt) {
    const int fd = sys::openat2(base, relative.c_str(), flags, mode, resolve);
    if (fd >= 0) return fd;
    // A rename or mount anywhere on the system can make it give up spuriously.
    if (errno == EAGAIN) continue;
    if (errno != ENOSYS && errno != EPERM && errno != E2BIG) return -1;
    break;
  }
  int dir = base;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = relative.find('/', start);
    const std::string part = relative.substr(start, slash - start);
    if (slash == std::string::npos) {
      const int fd = open_no_follow(dir, part, flags, mode);
      const int saved = errno;
      if (dir != base) sys::close(dir);
      errno = saved;
      return fd;
    }
    const int next = open_no_follow(dir, part, O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
    const int saved = errno;
    if (dir != base) sys::close(dir);
    if (next < 0) {
      errno = saved;
      return -1;
    }
    dir = next;
    start = slash + 1;
  }
}

int HostFs::scan(int fd, DirCache& cache) {
  alignas(8) char buffer[32768];
  for (;;) {
    const ssize_t got = sys::getdents(fd, buffer, sizeof buffer);
    if (got < 0) return errno;
    if (got == 0) {
      cache.settle(fd);
      return 0;
    }
    for (ssize_t at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
      const std::string_view name = entry->d_name;
      if (name != "." && name != "..") cache.add(std::string(name), entry->d_type);
      at += entry->d_reclen;
    }
  }
}

HostFs::DirCache& HostFs::cache_beneath(const std::string& relative) {
  if (relative.empty() && cwd_cache_) return *cwd_cache_;
  DirCache& cache = cached("B" + relative, [&] {
    return open_beneath(relative.empty() ? "." : relative.substr(0, relative.size() - 1),
                        O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  });
  if (relative.empty()) cwd_cache_ = &cache;
  return cache;
}

HostFs::DirCache& HostFs::cache_at(const std::string& absolute) {
  return cached("A" + absolute, [&] {
    return sys::openat(AT_FDCWD, absolute.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  });
}

HostFs::DirCache& HostFs::cached(const std::string& key, const std::function<int()>& open_dir) {
  auto [it, inserted] = caches_.try_emplace(key);
  if (!inserted) return it->second;
  const int fd = open_dir();
  if (fd < 0) {
    const int error = errno;
    // A directory that cannot be listed can still be searched by exact names.
    if (error == EACCES) return it->second;
    caches_.erase(it);
    raise_failure(failure_for(FileStep::path, error));
  }
  const int error = scan(fd, it->second);
  sys::close(fd);
  if (error != 0) {
    // Half a directory would match names wrongly: read it again next time.
    caches_.erase(it);
    raise_failure(failure_for(FileStep::path, error));
  }
  return it->second;
}

HostFs::Opened HostFs::open_for_reading(std::string_view normalised) {
  const std::size_t caches = caches_.size();
  Opened opened = try_open_for_reading(normalised);
  if (opened.fd >= 0) return opened;
  // Not there as the directories were read: read them again, in case it came since.
  if (caches > 0) {
    caches_.clear();
    cwd_cache_ = nullptr;
    opened = try_open_for_reading(normalised);
  }
  if (opened.fd < 0) raise_failure(failure_for(FileStep::open_read, ENOENT));
  return opened;
}

HostFs::Opened HostFs::try_open_for_reading(std::string_view normalised) {
  std::string path;
  std::string_view rest;
  if (beneath_current_directory(normalised)) {
    path = cwd_;
    rest = normalised.substr(3 + current_dir_->size() + (current_dir_->empty() ? 0 : 1));
  } else {
    const Drive* d = drive(normalised[0]);
    if (!d) raise_failure(failure::device_unavailable);
    path = d->root;
    rest = normalised.substr(3);
  }
  const auto parts = components(rest);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const bool last = i + 1 == parts.size();
    if (last && parts[i].empty()) {
      if (path != cwd_) cache_at(path);  // a missing directory is reported as such
      raise_failure(failure_for(FileStep::open_read, EISDIR));
    }
    const std::string host = host_name_of(parts[i]);
    // The working directory is read once for the listing and the entries alike.
    const std::string* real = (path == cwd_ ? cache_beneath("") : cache_at(path)).find(host);
    if (path.back() != '/') path += '/';
    path += real ? *real : host;
  }
  Opened opened;
  opened.fd = sys::openat(AT_FDCWD, path.c_str(), read_flags);
  if (opened.fd < 0 && errno == ENOENT) return opened;
  if (opened.fd < 0) raise_failure(failure_for(FileStep::open_read, errno));
  if (sys::fstat(opened.fd, &opened.st) != 0 || S_ISDIR(opened.st.st_mode)) {
    const int error = S_ISDIR(opened.st.st_mode) ? EISDIR : errno;
    sys::close(opened.fd);
    raise_failure(failure_for(FileStep::open_read, error));
  }
  // Not blocking on the open was the point; a pipe or a terminal is then read as usual.
  if (!S_ISREG(opened.st.st_mode) && sys::clear_nonblock(opened.fd) != 0) {
    const int error = errno;
    sys::close(opened.fd);
    raise_failure(failure_for(FileStep::open_read, error, S_ISCHR(opened.st.st_mode)));
  }
  return opened;
}

HostFs::Opened HostFs::open_for_writing(std::string_view normalised) {
  if (!beneath_current_directory(normalised)) raise_failure(failure::bad_file_name);
  return open_for_writing_beneath(normalised);
}

HostFs::Opened HostFs::open_for_writing_beneath(std::string_view normalised) {
  std::string_view rest = normalised.substr(3 + current_dir_->size() + (current_dir_->empty() ? 0 : 1));
  std::string relative;  // real names, each followed by '/'
  std::string_view last = rest;
  // A name in the working directory itself, the usual case, has no directories to walk.
  if (std::any_of(rest.begin(), rest.end(), is_separator)) {
    const auto parts = components(rest);
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
      const std::string host = host_name_of(parts[i]);
      const std::string* real = cache_beneath(relative).find(host);
      relative += (real ? *real : host) + "/";
    }
    last = parts.back();  // there is always one, empty after a last separator
  }
  DirCache* cache = &cache_beneath(relative);
  if (last.empty()) raise_failure(failure_for(FileStep::open_write, EISDIR));
  const std::string host = host_name_of(last);

  Opened opened;
  auto open_existing = [&](const std::string& name, bool seen_regular = false) {
    // Only a regular file is ever opened for writing: opening a device node has effects
    // of its own (a serial line's modem signals, a tape's rewind, a watchdog), so the
    // type is looked at first, unless the directory read has just reported it as a
    // regular file. The open after it still confines and never follows a link; a
    // missing name is left to it.
    struct stat st {};
    if (!seen_regular && ::fstatat(cwd_fd(), (relative + name).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
      raise_failure(failure_for(FileStep::open_write, S_ISDIR(st.st_mode) ? EISDIR : ENXIO));
    }
    opened.fd = open_beneath(relative + name, write_flags);
    if (opened.fd < 0) return false;
    if (sys::fstat(opened.fd, &opened.st) != 0) {
      const int error = errno;
      sys::close(opened.fd);
      raise_failure(failure_for(FileStep::open_write, error));
    }
    return true;
  };
  for (bool fresh = false;;) {
    const std::string* real = cache->find(host);
    if (!real) {
      // In capitals: tried as it is when the directory may hold it.
      if (!cache->may_hold(host)) break;
      if (open_existing(host, cache->regular_if_held(host))) return opened;
      if (errno != ENOENT) raise_failure(failure_for(FileStep::open_write, errno));
      break;
    }
    const std::string name = *real;
    if (open_existing(name)) return opened;
    if (errno != ENOENT) raise_failure(failure_for(FileStep::open_write, errno));
    if (fresh) break;
    // Gone since the directory was read, perhaps with another spelling still there:
    // read it again, once.
    caches_.erase("B" + relative);
    if (relative.empty()) cwd_cache_ = nullptr;
    cache = &cache_beneath(relative);
    fresh = true;
  }
  opened.fd = open_beneath(relative + host, write_flags | O_CREAT | O_EXCL, new_file_mode);
  if (opened.fd >= 0) {
    opened.created = true;
    return opened;
  }
  if (errno != EEXIST) raise_failure(failure_for(FileStep::create, errno));
  // Made since the directory was read, by this run (a name given twice) or someone
  // else, or a link of that name.
  if (open_existing(host)) return opened;
  raise_failure(failure_for(FileStep::open_write, errno));
}

}  // namespace zb
