#include "dry_run/looking_fs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cerrno>

#include "console/failure.h"
#include "host/files/confined_open.h"
#include "host/files/host_errors.h"

namespace zb {

namespace {

// The volume of the files that would be made: no device has this number, so their
// identities meet no real file's, the listing's above all.
constexpr std::uint64_t made_volume = ~std::uint64_t{0};

constexpr int look_flags = O_PATH | O_NOFOLLOW | O_CLOEXEC;
constexpr int look_dir_flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
// faccessat on the handle itself, as the effective user: what an open would be told.
constexpr int access_flags = AT_EACCESS | AT_EMPTY_PATH;

}  // namespace

LookingFs::LookingFs(const DriveMap& drives, Plan& plan, SysCalls& sys, std::string home)
    : sys_(sys), plan_(plan), host_(drives, sys, std::move(home), *this) {}

LookingFs::~LookingFs() {
  for (const auto& [handle, reached] : reached_) {
    if (handle >= 0) sys_.close(handle);
  }
}

std::optional<OpenedFile> LookingFs::open_as_written(const WrittenName& name) { return host_.open_as_written(name); }

OpenedFile LookingFs::open_for_reading(const DosName& name) { return host_.open_for_reading(name); }

OpenedFile LookingFs::open_for_writing(const DosName& dos) { return host_.open_for_writing(dos); }

std::optional<std::size_t> LookingFs::read(const HostFile& file, std::span<unsigned char> buffer) {
  const auto got = host_.read(file, buffer);
  // A wait for data: what is planned so far shows meanwhile.
  if (!got) plan_.flush();
  return got;
}

FileIdentity LookingFs::identity(const HostFile& file) {
  if (const auto it = reached_.find(file.handle); it != reached_.end()) return it->second.identity;
  return host_.identity(file);
}

void LookingFs::input_ended() { host_.input_ended(); }

bool LookingFs::open(int dir, const std::string& relative, bool /*seen_regular*/, OpenedFile& opened) {
  opened = OpenedFile{};
  if (const auto made = made_.find(relative); made != made_.end()) {
    // Made by an entry before: a regular, writable, empty file from then on.
    opened.file = HostFile{next_made_handle_--, false, false};
    opened.identity = FileIdentity(made_volume, made->second);
    Reached& reached = reached_[opened.file.handle];
    reached = Reached{};
    reached.identity = opened.identity;
    reached.owner = sys_.geteuid();
    return true;
  }
  const int fd = open_beneath(sys_, dir, relative, look_flags);
  if (fd < 0) return false;
  struct statx st {};
  int error = 0;
  if (sys_.statx(fd, "", AT_EMPTY_PATH, &st) != 0) {
    error = errno;
    sys_.close(fd);
    raise_failure(failure_for(FileStep::open_write, error));
  }
  // What a write open without following a link would have been told.
  if (S_ISLNK(st.stx_mode)) {
    error = ELOOP;
  } else if (S_ISDIR(st.stx_mode)) {
    error = EISDIR;
  } else if (!S_ISREG(st.stx_mode)) {
    error = ENXIO;
  } else if (sys_.faccessat(fd, "", W_OK, access_flags) != 0) {
    error = errno;
  } else if (st.stx_attributes & st.stx_attributes_mask & STATX_ATTR_APPEND) {
    error = EPERM;  // an append-only file takes no write open that does not append
  }
  if (error != 0) {
    sys_.close(fd);
    errno = error;
    return false;
  }
  const std::pair<dev_t, ino_t> inode{makedev(st.stx_dev_major, st.stx_dev_minor), st.stx_ino};
  opened.file = HostFile{fd, false, false};
  opened.read_only = !(st.stx_mode & S_IWUSR);
  opened.size = cut_.contains(inode) ? 0 : st.stx_size;
  opened.identity = FileIdentity(static_cast<std::uint64_t>(inode.first), static_cast<std::uint64_t>(inode.second));
  Reached& reached = reached_[fd];
  reached = Reached{};
  reached.size = opened.size;
  reached.identity = opened.identity;
  reached.inode = inode;
  reached.owner = st.stx_uid;
  // Found by a name in another case: the plan says which file that is.
  if (std::any_of(relative.begin(), relative.end(), [](char c) { return c >= 'a' && c <= 'z'; })) {
    reached.found = relative;
  }
  return true;
}

bool LookingFs::create(int dir, const std::string& relative, OpenedFile& opened) {
  const std::size_t slash = relative.rfind('/');
  const bool beneath = slash != std::string::npos;
  const std::string last = beneath ? relative.substr(slash + 1) : relative;
  const int parent = beneath ? open_beneath(sys_, dir, relative.substr(0, slash), look_dir_flags) : dir;
  if (parent < 0) return false;
  // An exclusive create finds any name there, a link of any kind, and the names made.
  struct stat st {};
  int error = 0;
  if (made_.contains(relative) || sys_.fstatat(parent, last.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    error = EEXIST;
  } else if (errno != ENOENT) {
    error = errno;
  } else if (sys_.faccessat(parent, "", W_OK | X_OK, access_flags) != 0) {
    error = errno;  // a directory that takes no new name
  }
  if (beneath) sys_.close(parent);
  if (error != 0) {
    errno = error;
    return false;
  }
  const std::uint64_t number = made_.size() + 1;
  made_.emplace(relative, number);
  opened = OpenedFile{};
  opened.file = HostFile{next_made_handle_--, false, false};
  opened.created = true;
  Reached& reached = reached_[opened.file.handle];
  reached = Reached{};
  reached.created = true;
  reached.identity = FileIdentity(made_volume, number);
  reached.owner = sys_.geteuid();
  return true;
}

void LookingFs::writing(std::string_view name, const HostFile* file) {
  if (!file) {
    plan_.entry(PlannedStep::device, name);
    return;
  }
  if (const auto it = reached_.find(file->handle); it != reached_.end()) {
    it->second.taken = true;
    it->second.name.assign(name);
  }
}

bool LookingFs::close(const HostFile& file, BeforeClose first, const LocalTime* stamp) {
  const auto it = reached_.find(file.handle);
  if (it == reached_.end()) return host_.close(file, first, stamp);
  const Reached reached = std::move(it->second);
  reached_.erase(it);
  if (file.handle >= 0) sys_.close(file.handle);
  // Refused after it was reached (the listing itself, a read-only file): nothing done.
  if (!reached.taken) return true;
  // Setting a time needs the file's owner, or the rights of root.
  bool stamped = true;
  if (stamp) {
    const uid_t user = sys_.geteuid();
    stamped = local_times_.seconds_of(*stamp) && (user == 0 || user == reached.owner);
  }
  // Only a file with data is cut; one that was empty already frees nothing.
  const bool frees = first == BeforeClose::cut && reached.size > 0;
  if (frees) cut_.insert(reached.inode);
  const PlannedStep step = reached.created ? PlannedStep::make : frees ? PlannedStep::cut : PlannedStep::empty;
  plan_.entry(step, reached.name, frees ? reached.size : 0, stamp && stamped ? stamp : nullptr, reached.found);
  return stamped;
}

}  // namespace zb
