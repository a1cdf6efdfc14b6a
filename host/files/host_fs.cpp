#include "host/files/host_fs.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <vector>

#include "console/failure.h"
#include "host/files/confined_open.h"
#include "host/files/host_errors.h"
#include "host/files/host_names.h"

namespace zb {

namespace {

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

FileIdentity identity_of(const struct stat& st) {
  return FileIdentity(static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino));
}

// What the status `st` of the open file `fd` tells of it, in `opened`, which holds
// nothing else yet.
void tell_opened(OpenedFile& opened, int fd, const struct stat& st) {
  opened.file = HostFile{fd, S_ISCHR(st.st_mode), S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)};
  opened.read_only = S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR);
  opened.size = static_cast<std::uint64_t>(st.st_size);
  opened.identity = identity_of(st);
}

constexpr int read_flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
constexpr int write_flags = O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW;
constexpr mode_t new_file_mode = 0666;  // "no attributes": read and write, less the umask

// Files opened and made as asked.
class Opening final : public WriteReach {
 public:
  explicit Opening(SysCalls& sys) : sys_(sys) {}
  bool open(int dir, BeneathPath relative, bool seen_regular, OpenedFile& opened) override {
    // Only a regular file is ever opened for writing: opening a device node has effects
    // of its own (a serial line's modem signals, a tape's rewind, a watchdog), so the
    // type is looked at first, unless the directory read has just reported it as a
    // regular file. The open after it still confines and never follows a link, and the
    // status that follows it decides: a node put in the name's place since it was
    // looked at is closed at once, nothing written.
    struct stat st;
    if (!seen_regular) {
      if (sys_.fstatat(dir, relative.text, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return false;
      } else if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
        raise_failure(failure_for(FileStep::open_write, S_ISDIR(st.st_mode) ? EISDIR : ENXIO));
      }
    }
    const int fd = open_beneath(sys_, dir, relative, write_flags);
    if (fd < 0) return false;
    const bool known = sys_.fstat(fd, &st) == 0;
    if (!known || !S_ISREG(st.st_mode)) {
      const int error = known ? ENXIO : errno;
      sys_.close(fd);
      raise_failure(failure_for(FileStep::open_write, error));
    }
    tell_opened(opened, fd, st);
    return true;
  }
  bool create(int dir, BeneathPath relative, OpenedFile& opened) override {
    const int fd = open_beneath(sys_, dir, relative, write_flags | O_CREAT | O_EXCL, new_file_mode);
    if (fd < 0) return false;
    opened.file = HostFile{fd, false};
    opened.created = true;
    return true;
  }
  bool names_come() const override { return true; }

 private:
  SysCalls& sys_;
};

}  // namespace

HostFs::HostFs(const DriveMap& drives, SysCalls& sys, std::string home)
    : drives_(drives), sys_(sys), home_(std::move(home)), opening_(std::make_unique<Opening>(sys)),
      reach_(*opening_), names_come_(reach_.names_come()), watch_(sys) {}

HostFs::HostFs(const DriveMap& drives, SysCalls& sys, std::string home, WriteReach& reach)
    : drives_(drives), sys_(sys), home_(std::move(home)), reach_(reach), names_come_(reach_.names_come()),
      watch_(sys) {}

HostFs::~HostFs() = default;

DirCache* HostFs::find_cache_beneath(const std::string& relative, int& error) {
  const Place place{Reach::beneath, relative};
  DirCache* cache = nullptr;
  if (auto it = caches_.find(place); it != caches_.end()) {
    cache = &it->second;
  } else {
    const std::string path = relative.empty() ? "." : relative.substr(0, relative.size() - 1);
    const int fd = open_beneath(sys_, cwd_fd(), BeneathPath::of(path.c_str()), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    cache = load_cache(place, fd, errno, error);
    if (!cache) return nullptr;
  }
  if (relative.empty()) cwd_cache_ = cache;
  return cache;
}

DirCache& HostFs::cache_beneath(const std::string& relative, FileStep way) {
  int error = 0;
  DirCache* cache = cache_beneath(relative, error);
  if (!cache) raise_failure(failure_for(way, error));
  return *cache;
}

DirCache& HostFs::cache_through_links(const std::string& relative) {
  if (relative.empty()) return cache_beneath(relative, FileStep::path_read);
  const Place place{Reach::beneath_through_links, relative};
  if (auto it = caches_.find(place); it != caches_.end()) return it->second;
  const int fd = sys_.openat(cwd_fd(), relative.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return loaded_for_reading(place, fd, errno);
}

DirCache& HostFs::cache_at(const std::string& absolute) {
  const Place place{Reach::from_root, absolute};
  if (auto it = caches_.find(place); it != caches_.end()) return it->second;
  const int fd = sys_.openat(AT_FDCWD, absolute.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return loaded_for_reading(place, fd, errno);
}

DirCache& HostFs::loaded_for_reading(const Place& place, int fd, int open_errno) {
  int error = 0;
  DirCache* cache = load_cache(place, fd, open_errno, error);
  if (!cache) raise_failure(failure_for(FileStep::path_read, error));
  return *cache;
}

DirCache* HostFs::load_cache(const Place& place, int fd, int open_errno, int& error) {
  auto [it, inserted] = caches_.try_emplace(place);
  if (fd < 0) {
    // A directory that cannot be listed can still be searched by exact names.
    if (open_errno == EACCES) return &it->second;
    caches_.erase(it);
    error = open_errno;
    return nullptr;
  }
  // Watched before it is read: a name that comes meanwhile is in the read or in the news.
  if (watching_ && !watch_of_.contains(place)) {
    const int wd = watch_.watch(fd);
    if (wd >= 0) {
      watched_[wd] = place;
      watch_of_[place] = wd;
      if (place.reach == Reach::beneath && place.path.empty()) cwd_watch_ = wd;
    }
  }
  error = it->second.read(sys_, fd);
  sys_.close(fd);
  if (error != 0) {
    // Half a directory would match names wrongly: read it again next time.
    caches_.erase(it);
    return nullptr;
  }
  return &it->second;
}

bool HostFs::catch_up() {
  // Each name into the cache of its directory, where that is still held.
  struct News final : DirWatch::Names {
    explicit News(HostFs& fs) : fs(fs) {}
    void came(int wd, std::string_view name, bool directory) override {
      const auto place = fs.watched_.find(wd);
      if (place == fs.watched_.end()) return;
      const auto cache = fs.caches_.find(place->second);
      if (cache == fs.caches_.end()) return;
      cache->second.add(name, directory ? DT_DIR : DT_UNKNOWN);
      any = true;
    }
    HostFs& fs;
    bool any = false;
  } news(*this);
  const bool complete = watch_.read(news);
  if (!complete) {
    // Some news was lost: every directory is read again when next asked for.
    forget_all();
    return true;
  }
  return news.any;
}

void HostFs::forget(const Place& place) {
  caches_.erase(place);
  if (place.reach == Reach::beneath && place.path.empty()) cwd_cache_ = nullptr;
}

void HostFs::forget_all() {
  caches_.clear();
  cwd_cache_ = nullptr;
}

void HostFs::input_ended() {
  if (!watching_) return;
  // Unwatched, the directories read could go stale: a later entry reads them again.
  watch_.end();
  watched_.clear();
  watch_of_.clear();
  cwd_watch_ = -1;
  watching_ = false;
  forget_all();
}

OpenedFile HostFs::open_for_reading(const DosName& name) {
  const bool cached_before = !caches_.empty();
  OpenedFile opened = try_open_for_reading(name);
  if (opened.file.handle >= 0) return opened;
  // Not there as the directories were read: read them again, in case it came since.
  if (cached_before) {
    forget_all();
    opened = try_open_for_reading(name);
  }
  if (opened.file.handle < 0) raise_failure(failure_for(FileStep::open_read, ENOENT));
  return opened;
}

OpenedFile HostFs::try_open_for_reading(const DosName& name) {
  catch_up();
  // Beneath the current directory the name is walked from the working directory held
  // since the start, through its descriptor; one that climbs out of it or starts at a
  // root is walked from the drive's root by its path. `path` grows by real names, each
  // directory's followed by '/'.
  const auto beneath = name.beneath();
  std::string path;
  std::string_view rest;
  if (beneath) {
    rest = *beneath;
  } else {
    const std::string* root = drives_.root(name.drive());
    if (!root) raise_failure(failure::device_unavailable);
    path = *root == "/" ? *root : *root + "/";
    rest = name.from_root();
  }
  // The working directory is read once for the listing and the entries alike.
  auto directory = [&]() -> DirCache& { return beneath ? cache_through_links(path) : cache_at(path); };
  const auto parts = components(rest);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const bool last = i + 1 == parts.size();
    if (last && parts[i].empty()) {
      directory();  // a missing directory is reported as such
      raise_failure(failure_for(FileStep::open_read, EISDIR));
    }
    const std::string host = host_name_of(parts[i]);
    const std::string* real = directory().find(host);
    path += real ? *real : host;
    if (!last) path += '/';
  }
  const int fd = sys_.openat(beneath ? cwd_fd() : AT_FDCWD, path.c_str(), read_flags);
  if (fd < 0 && errno == ENOENT) return OpenedFile{};
  if (fd < 0) raise_failure(failure_for(FileStep::open_read, errno));
  return ready_to_read(fd);
}

std::optional<OpenedFile> HostFs::open_as_written(const WrittenName& name) {
  // As to every Linux tool that reads a file; a file of that name is "./-".
  if (!name.typed && name.text == "-") return open_standard_input();
  std::string path = name.text;
  if (name.typed && path.starts_with("~/") && !home_.empty()) path = home_ + path.substr(1);
  // Relative to the working directory held since the start, as a shell's would be; an
  // absolute path does not use it.
  const int fd = sys_.openat(cwd_fd(), path.c_str(), read_flags);
  if (fd < 0) {
    // No such file by this name: the name is a DOS name, or names nothing at all.
    if (errno == ENOENT || errno == ENOTDIR || errno == ENAMETOOLONG) return std::nullopt;
    raise_failure(failure_for(FileStep::open_read, errno));
  }
  return ready_to_read(fd);
}

OpenedFile HostFs::open_standard_input() {
  // The same open file, its offset shared, as any reader of it would go on. A new open of
  // a pipe (through /proc) would take a writer gone before it for one still to come.
  const int fd = sys_.dup(STDIN_FILENO);
  if (fd < 0) raise_failure(failure_for(FileStep::open_read, errno));
  OpenedFile opened = ready_to_read(fd);
  if (opened.file.is_stream) {
    opened.file.shared_stream = true;
  } else {
    const off_t start = sys_.offset(fd);
    opened.start = start > 0 ? static_cast<std::uint64_t>(start) : 0;
  }
  return opened;
}

OpenedFile HostFs::ready_to_read(int fd) {
  struct stat st {};
  if (sys_.fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    const int error = S_ISDIR(st.st_mode) ? EISDIR : errno;
    sys_.close(fd);
    raise_failure(failure_for(FileStep::open_read, error));
  }
  // Not blocking on the open was the point. A pipe, socket or character device stays
  // without blocking (the open is the program's own, shared with no one): its reads wait
  // a moment at most. A block device is then read as usual.
  if (S_ISBLK(st.st_mode) && sys_.clear_nonblock(fd) != 0) {
    const int error = errno;
    sys_.close(fd);
    raise_failure(failure_for(FileStep::open_read, error, S_ISCHR(st.st_mode)));
  }
  OpenedFile opened;
  tell_opened(opened, fd, st);
  return opened;
}

OpenedFile HostFs::open_for_writing(const DosName& dos) {
  // Only a name beneath the current directory is ever made or cut.
  const auto beneath = dos.beneath();
  if (!beneath) raise_failure(failure::bad_file_name);
  const std::string_view rest = *beneath;
  if (!watching_) {
    // What the listing's lookup read was not watched: read again, watched, when asked.
    watching_ = true;
    forget_all();
  }
  // A name in the working directory itself, the usual case, has no directories to walk:
  // its host name is the path to open. Made as for such a name, which tells whether it
  // is one.
  const std::size_t room = host_component_room(rest.size());
  if (path_.size() < room) path_.resize(room);
  const std::size_t length = put_host_component(rest, path_.data());
  const bool walks = length == not_a_component;
  // What came into the directories since they were read is looked at only where it can
  // change what is opened: a directory on the way, and a name about to be made. (Every
  // name this run makes comes as news too: reading it for each entry would cost more.)
  if (walks) catch_up();
  OpenedFile opened;
  // A directory on the way may have gone since it was read, perhaps with another
  // spelling still there or come since: the way is then read again, once, as the last
  // name is.
  for (bool last_try = false;; last_try = true) {
    if (reach_for_writing(rest, walks, last_try, length, opened) || last_try) return opened;
    forget_way(way_);
  }
}

void HostFs::forget_way(const std::string& relative) {
  const std::string first = relative.substr(0, relative.find('/') + 1);
  for (auto it = caches_.begin(); it != caches_.end();) {
    const Place& place = it->first;
    if (place.reach == Reach::beneath && (place.path.empty() || place.path.starts_with(first))) {
      // Its watch may be on a directory that went away: the next read watches anew.
      if (const auto wd = watch_of_.find(place); wd != watch_of_.end()) {
        watched_.erase(wd->second);
        watch_of_.erase(wd);
        if (place.path.empty()) cwd_watch_ = -1;
      }
      it = caches_.erase(it);
    } else {
      ++it;
    }
  }
  cwd_cache_ = nullptr;
}

DirCache* HostFs::find_cache_on_way(bool walks, bool last_try) {
  int error = 0;
  DirCache* cache = find_cache_beneath(way_, error);
  if (!cache && !(way_gone(walks, last_try, error) && !way_.empty())) {
    raise_failure(failure_for(FileStep::path_write, error));
  }
  return cache;
}

bool HostFs::walk_way(std::string_view rest, bool last_try, std::string_view& last) {
  // The components before the last separator are the directories on the way; empty
  // ones (two separators in a row) are dropped as the host drops them. The last may be
  // empty, when the name ends in a separator (a directory).
  std::size_t start = 0;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (!is_separator(rest[i])) continue;
    if (i > start) {
      const std::string host = host_name_of(rest.substr(start, i - start));
      DirCache* cache = cache_on_way(true, last_try);
      if (!cache) return false;
      const std::string* real = cache->find(host);
      // A directory in other case is the way only when the exact name is not there.
      struct stat st {};
      const bool exact = !real || *real == host ||
                         sys_.fstatat(cwd_fd(), (way_ + host).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 ||
                         errno != ENOENT;
      way_ += exact ? host : *real;
      way_ += '/';
    }
    start = i + 1;
  }
  last = rest.substr(start);
  return true;
}

[[gnu::always_inline]] inline bool HostFs::reach_for_writing(std::string_view rest, bool walks, bool last_try,
                                                             std::size_t length, OpenedFile& opened) {
  way_.clear();
  std::string_view last = rest;
  if (walks && !walk_way(rest, last_try, last)) return false;
  DirCache* cache = cache_on_way(walks, last_try);
  if (!cache) return false;  // a missing directory is reported as such
  if (last.empty()) raise_failure(failure_for(FileStep::open_write, EISDIR));
  // The path of the name: the way to its directory, then its host name, which for a
  // name in the working directory is there already.
  if (walks) {
    const std::size_t room = way_.size() + host_component_room(last.size());
    if (path_.size() < room) path_.resize(room);
    way_.copy(path_.data(), way_.size());
    length = host_component(last, path_.data() + way_.size());
  }
  if (length == 0) raise_failure(failure::bad_file_name);
  path_[way_.size() + length] = '\0';
  const BeneathPath path{path_.data(), !way_.empty()};
  const std::string_view host(path_.data() + way_.size(), length);

  bool caught_up = walks;
  // Looked at again after news came in or the directory was forgotten.
  for (bool fresh = false;; cache = cache_on_way(walks, last_try)) {
    if (!cache) return false;
    const std::string* real = cache->find(host);
    if (!real) {
      // In capitals: tried as it is when the directory may hold it.
      if (cache->may_hold(host)) {
        if (reach_.open(cwd_fd(), path, cache->regular_if_held(host), opened)) return true;
        if (errno != ENOENT) raise_failure(failure_for(FileStep::open_write, errno));
      }
      // Not there as the directory was read: perhaps it came since, in any case.
      if (!caught_up) {
        caught_up = true;
        if (catch_up()) continue;
      }
      break;
    }
    if (open_in_other_case(path, host, *real, opened)) return true;
    if (fresh) break;
    // Gone since the directory was read, perhaps with another spelling still there:
    // read it again, once.
    forget(Place{Reach::beneath, way_});
    fresh = true;
  }
  if (reach_.create(cwd_fd(), path, opened)) {
    if (names_come_) {
      int wd = cwd_watch_;
      if (!way_.empty()) {
        const auto it = watch_of_.find(Place{Reach::beneath, way_});
        wd = it == watch_of_.end() ? -1 : it->second;
      }
      watch_.created(wd, host);
    }
    return true;
  }
  // No such name beneath a directory on the way: the directory has gone.
  if (way_gone(walks, last_try, errno)) return false;
  if (errno != EEXIST) raise_failure(failure_for(FileStep::create, errno));
  // Made since the directory was read, by this run (a name given twice) or someone
  // else, or a link of that name.
  if (reach_.open(cwd_fd(), path, false, opened)) return true;
  raise_failure(failure_for(FileStep::open_write, errno));
}

bool HostFs::open_in_other_case(BeneathPath path, std::string_view host, const std::string& real,
                                OpenedFile& opened) {
  // The exact name wins over one in other case, and the cache cannot say that it is
  // not there (a capital name leaves only bits in it, a name this run made nothing):
  // tried first, which costs a call only where a name in other case matched.
  if (real != host) {
    if (reach_.open(cwd_fd(), path, false, opened)) return true;
    if (errno != ENOENT) raise_failure(failure_for(FileStep::open_write, errno));
  }
  const std::string joined = way_ + real;
  if (reach_.open(cwd_fd(), BeneathPath{joined.c_str(), path.walks}, false, opened)) return true;
  if (errno != ENOENT) raise_failure(failure_for(FileStep::open_write, errno));
  return false;
}

std::optional<std::size_t> HostFs::read(const HostFile& file, std::span<unsigned char> buffer) {
  if (file.shared_stream) {
    // Its flags are the shell's: asked first, a moment at most, so that the read never
    // waits. A writer was there when the shell opened it, so nothing read is the end.
    pollfd ready{file.handle, POLLIN, 0};
    const int n = sys_.poll(&ready, 1, 50);
    if (n < 0 && errno != EINTR) raise_failure(failure_for(FileStep::read, errno, file.char_device));
    if (n <= 0) return std::nullopt;
    const ssize_t got = sys_.read(file.handle, buffer.data(), buffer.size());
    if (got < 0 && errno == EAGAIN) return std::nullopt;
    if (got < 0) raise_failure(failure_for(FileStep::read, errno, file.char_device));
    return static_cast<std::size_t>(got);
  }
  // A pipe reads 0 before its first writer has come as after its last has gone; Linux
  // tells of a hang-up in poll only once a writer has been there and gone.
  const auto is_pipe = [&] {
    struct stat st {};
    return sys_.fstat(file.handle, &st) == 0 && S_ISFIFO(st.st_mode);
  };
  ssize_t got = sys_.read(file.handle, buffer.data(), buffer.size());
  if (file.is_stream && ((got < 0 && errno == EAGAIN) || (got == 0 && is_pipe()))) {
    // Nothing yet: a moment's wait at most, so that whoever reads can give up a writer
    // that stays silent, or one that does not come.
    pollfd ready{file.handle, POLLIN, 0};
    if (sys_.poll(&ready, 1, 50) < 0 && errno != EINTR) {
      raise_failure(failure_for(FileStep::read, errno, file.char_device));
    }
    got = sys_.read(file.handle, buffer.data(), buffer.size());
    if (got < 0 && errno == EAGAIN) return std::nullopt;
    if (got == 0 && !(ready.revents & POLLHUP) && is_pipe()) return std::nullopt;
  }
  if (got < 0) raise_failure(failure_for(FileStep::read, errno, file.char_device));
  return static_cast<std::size_t>(got);
}

std::size_t HostFs::read_at(const HostFile& file, std::uint64_t offset, std::span<unsigned char> buffer) {
  const ssize_t got = sys_.pread(file.handle, buffer.data(), buffer.size(), static_cast<off_t>(offset));
  if (got < 0) raise_failure(failure_for(FileStep::read, errno, file.char_device));
  return static_cast<std::size_t>(got);
}

FileIdentity HostFs::identity(const HostFile& file) {
  struct stat st {};
  return sys_.fstat(file.handle, &st) == 0 ? identity_of(st) : FileIdentity{};
}

[[gnu::always_inline]] inline void HostFs::close_handle(const HostFile& file, int error) {
  if (sys_.close(file.handle) != 0 && error == 0) error = errno;
  if (error != 0) close_failed(file, error);
}

[[gnu::noinline, gnu::cold]] void HostFs::close_failed(const HostFile& file, int error) {
  raise_failure(failure_for(FileStep::close, error, file.char_device));
}

[[gnu::always_inline]] inline int HostFs::ready_to_close(const HostFile& file, BeforeClose first) {
  // A file with data is cut, which gives it the moment; one found empty is given the
  // moment alone (both times, which any writer may set): one call either way, and
  // setting a time costs less than a cut of nothing. A file made by its open needs
  // nothing.
  if (first == BeforeClose::cut) return sys_.ftruncate(file.handle, 0) != 0 ? errno : 0;
  if (first == BeforeClose::touch) return sys_.futimens(file.handle, nullptr) != 0 ? errno : 0;
  return 0;
}

bool HostFs::close(const HostFile& file, BeforeClose first, const LocalTime* stamp) {
  // Most files, made by their open and given no time of their own, need nothing first.
  if (stamp) return close_stamped(file, first, *stamp);
  return first == BeforeClose::nothing ? close_only(file) : close_after(file, first);
}

[[gnu::noinline]] bool HostFs::close_only(const HostFile& file) {
  close_handle(file, 0);
  return true;
}

// A file cut or touched, given no time of its own.
[[gnu::noinline]] bool HostFs::close_after(const HostFile& file, BeforeClose first) {
  close_handle(file, ready_to_close(file, first));
  return true;
}

[[gnu::noinline]] bool HostFs::close_stamped(const HostFile& file, BeforeClose first, const LocalTime& stamp) {
  int error = ready_to_close(file, first);
  // On the open file, after the cut, which would set the time afresh: no name is looked
  // up again. Setting a time needs the file's owner; a file that is only writable keeps
  // the time it has. Any other error is the file's failure, as a failed close is.
  const bool stamped = error != 0 || give_time(file, stamp, error);
  close_handle(file, error);
  return stamped;
}

bool HostFs::give_time(const HostFile& file, const LocalTime& stamp, int& error) {
  const auto seconds = local_times_.seconds_of(stamp);
  if (!seconds) return false;
  const timespec times[2] = {{*seconds, 0}, {*seconds, 0}};
  if (sys_.futimens(file.handle, times) == 0) return true;
  if (errno != EPERM) error = errno;
  return false;
}

}  // namespace zb
