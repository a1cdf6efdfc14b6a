#include "dry_run/looking_fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cerrno>

#include "console/failure.h"
#include "console/names.h"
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

constexpr std::uint64_t power(std::uint64_t base, int exponent) {
  std::uint64_t result = 1;
  for (int i = 0; i < exponent; ++i) result *= base;
  return result;
}

// The characters of a DOS name's parts, as a made name holds them: the printable ASCII
// ones but a to z and those no name may hold. Digit 0 is no character.
constexpr std::string_view name_characters = " !#$%&'()-0123456789@ABCDEFGHIJKLMNOPQRSTUVWXYZ^_`{}~";
constexpr std::uint64_t name_base = name_characters.size() + 1;  // 54: 54^11 < 2^64

// An 8.3 name (up to 8 characters, then a full stop and up to 3) as one number: a digit
// for each of its 11 places. nullopt for any other name.
std::optional<std::uint64_t> packed(std::string_view name) {
  const std::size_t dot = name.find('.');
  const std::string_view base = name.substr(0, dot);
  const std::string_view extension = dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || extension.size() > 3 ||
      (dot != std::string_view::npos && extension.empty())) {
    return std::nullopt;
  }
  std::uint64_t number = 0;
  const auto places = [&](std::string_view part, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      std::uint64_t digit = 0;
      if (i < part.size()) {
        const std::size_t at = name_characters.find(part[i]);
        if (at == std::string_view::npos) return false;
        digit = at + 1;
      }
      number = number * name_base + digit;
    }
    return true;
  };
  if (!places(base, 8) || !places(extension, 3)) return std::nullopt;
  return number;
}

}  // namespace

namespace {

std::uint64_t mixed(std::uint64_t number) {
  std::uint64_t h = number * 0x9E3779B97F4A7C15u;
  return h ^ (h >> 29);
}

std::size_t next_slot(std::size_t i, std::size_t size) { return i + 1 == size ? 0 : i + 1; }

}  // namespace

bool NumberSet::contains(std::uint64_t number) const {
  const std::uint64_t h = mixed(number);
  const Part& part = parts_[h >> (64 - part_bits)];
  if (part.slots.empty()) return false;
  for (std::size_t i = h % part.slots.size();; i = next_slot(i, part.slots.size())) {
    if (part.slots[i] == number) return true;
    if (part.slots[i] == none) return false;
  }
}

void NumberSet::insert(std::uint64_t number) {
  const std::uint64_t h = mixed(number);
  Part& part = parts_[h >> (64 - part_bits)];
  // Grown by half when four fifths full: between 10 and 15 bytes a number.
  if ((part.used + 1) * 5 > part.slots.size() * 4) {
    std::vector<std::uint64_t> grown(std::max<std::size_t>(8, part.slots.size() + part.slots.size() / 2), none);
    for (const std::uint64_t n : part.slots) {
      if (n == none) continue;
      std::size_t i = mixed(n) % grown.size();
      while (grown[i] != none) i = next_slot(i, grown.size());
      grown[i] = n;
    }
    part.slots.swap(grown);
  }
  std::size_t i = h % part.slots.size();
  while (part.slots[i] != none && part.slots[i] != number) i = next_slot(i, part.slots.size());
  if (part.slots[i] == none) ++part.used;
  part.slots[i] = number;
}

std::optional<FileIdentity> MadeNames::find(std::string_view relative) const {
  const std::size_t slash = relative.rfind('/');
  const std::string_view path = slash == std::string_view::npos ? std::string_view{} : relative.substr(0, slash + 1);
  const std::string_view name = relative.substr(path.size());
  const auto index = directory_index_.find(std::string(path));
  if (index == directory_index_.end()) return std::nullopt;
  const Directory& directory = directories_[index->second];
  // Made files lie on volumes of their own, one for each directory, that no device has.
  const std::uint64_t volume = made_volume - index->second;
  if (const auto number = packed(name)) {
    if (directory.packed.contains(*number)) return FileIdentity(volume, *number);
    return std::nullopt;
  }
  const auto other = directory.others.find(std::string(name));
  if (other == directory.others.end()) return std::nullopt;
  return FileIdentity(volume, other->second);
}

FileIdentity MadeNames::add(std::string_view relative) {
  const std::size_t slash = relative.rfind('/');
  const std::string_view path = slash == std::string_view::npos ? std::string_view{} : relative.substr(0, slash + 1);
  const std::string_view name = relative.substr(path.size());
  const auto [index, added] =
      directory_index_.try_emplace(std::string(path), static_cast<std::uint32_t>(directories_.size()));
  if (added) directories_.emplace_back();
  Directory& directory = directories_[index->second];
  const std::uint64_t volume = made_volume - index->second;
  if (const auto number = packed(name)) {
    directory.packed.insert(*number);
    return FileIdentity(volume, *number);
  }
  // Numbers from the first that no packed name has.
  const std::uint64_t number = power(name_base, 11) + directory.others.size();
  directory.others.emplace(std::string(name), number);
  return FileIdentity(volume, number);
}

LookingReach::~LookingReach() {
  for (const auto& [handle, reached] : reached_) {
    if (handle >= 0) sys_.close(handle);
  }
}

const LookingReach::Reached* LookingReach::find(int handle) const {
  const auto it = reached_.find(handle);
  return it == reached_.end() ? nullptr : &it->second;
}

std::optional<LookingReach::Reached> LookingReach::let_go(int handle) {
  const auto it = reached_.find(handle);
  if (it == reached_.end()) return std::nullopt;
  Reached reached = std::move(it->second);
  reached_.erase(it);
  if (handle >= 0) sys_.close(handle);
  return reached;
}

void LookingReach::cut(const Reached& reached) { cut_[reached.inode.first].insert(reached.inode.second); }

bool LookingReach::open(int dir, BeneathPath path, bool /*seen_regular*/, OpenedFile& opened) {
  const std::string relative(path.text);
  opened = OpenedFile{};
  if (const auto made = made_.find(relative)) {
    // Made by an entry before: a regular, writable, empty file from then on.
    opened.file = HostFile{reach_made(*made), false, false};
    opened.identity = *made;
    return true;
  }
  const int fd = open_beneath(sys_, dir, path, look_flags);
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
  } else if (running({makedev(st.stx_dev_major, st.stx_dev_minor), st.stx_ino})) {
    error = ETXTBSY;
  }
  if (error != 0) {
    sys_.close(fd);
    errno = error;
    return false;
  }
  const std::pair<dev_t, ino_t> inode{makedev(st.stx_dev_major, st.stx_dev_minor), st.stx_ino};
  opened.file = HostFile{fd, false, false};
  opened.read_only = !(st.stx_mode & S_IWUSR);
  const auto cut = cut_.find(inode.first);
  opened.size = cut != cut_.end() && cut->second.contains(inode.second) ? 0 : st.stx_size;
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

bool LookingReach::create(int dir, BeneathPath path, OpenedFile& opened) {
  const std::string relative(path.text);
  const std::size_t slash = relative.rfind('/');
  const bool beneath = slash != std::string::npos;
  const std::string last = beneath ? relative.substr(slash + 1) : relative;
  const int parent = beneath ? open_beneath(sys_, dir, BeneathPath::of(relative.substr(0, slash).c_str()), look_dir_flags)
                             : dir;
  if (parent < 0) return false;
  // An exclusive create finds any name there, a link of any kind, and the names made.
  struct stat st {};
  int error = 0;
  if (made_.find(relative) || sys_.fstatat(parent, last.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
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
  opened = OpenedFile{};
  opened.file = HostFile{reach_made(made_.add(relative)), false, false};
  opened.created = true;
  reached_[opened.file.handle].created = true;
  return true;
}

bool LookingReach::running(std::pair<dev_t, ino_t> inode) {
  if (!programs_) {
    // A process's executable is its "exe" link in /proc, which only a user who may
    // trace the process can follow: root, or its own user (where the system allows).
    programs_.emplace();
    const int proc = sys_.openat(AT_FDCWD, "/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    alignas(8) char buffer[32768];
    for (ssize_t got = 0; proc >= 0 && (got = sys_.getdents(proc, buffer, sizeof buffer)) > 0;) {
      for (ssize_t at = 0; at < got;) {
        const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
        at += entry->d_reclen;
        const std::string_view name = entry->d_name;
        if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
          continue;
        }
        struct stat st {};
        if (sys_.fstatat(proc, (std::string(name) + "/exe").c_str(), &st, 0) == 0) {
          programs_->emplace(st.st_dev, st.st_ino);
        }
      }
    }
    if (proc >= 0) sys_.close(proc);
  }
  return programs_->contains(inode);
}

int LookingReach::reach_made(FileIdentity identity) {
  const int handle = next_made_handle_--;
  Reached& reached = reached_[handle];
  reached = Reached{};
  reached.identity = identity;
  reached.owner = sys_.geteuid();
  return handle;
}

int LookingReach::made_before_the_entries(const std::string& relative) {
  const auto made = made_.find(relative);
  return reach_made(made ? *made : made_.add(relative));
}

LookingFs::LookingFs(const DriveMap& drives, Plan& plan, SysCalls& sys, std::string home)
    : drives_(drives), sys_(sys), plan_(plan), reach_(sys), host_(drives, sys, std::move(home), reach_) {}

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
  if (const LookingReach::Reached* reached = reach_.find(file.handle)) return reached->identity;
  return host_.identity(file);
}

void LookingFs::input_ended() { host_.input_ended(); }

int LookingFs::made_before_the_entries(const std::string& path) {
  // Where it lies from the working directory, by the real names of its directory: an
  // entry reaches it only beneath that.
  const std::size_t slash = path.rfind('/');
  const std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
  std::string real;
  if (name.empty() || !sys_.realpath(directory, real)) return -1;
  const std::string& working = drives_.working_directory();
  std::string relative;
  if (real != working) {
    const std::string within = working == "/" ? working : working + "/";
    if (!real.starts_with(within)) return -1;
    relative = real.substr(within.size()) + "/";
  }
  // Entries' names are capitals, and find the file in whatever case it was made.
  relative += in_capitals(name);
  return reach_.made_before_the_entries(relative);
}

bool LookingFs::close(const HostFile& file, BeforeClose first, const LocalTime* stamp) {
  const std::optional<LookingReach::Reached> reached = reach_.let_go(file.handle);
  if (!reached) return host_.close(file, first, stamp);
  // Setting a time needs the file's owner, or the rights of root.
  bool stamped = true;
  if (stamp) {
    const uid_t user = sys_.geteuid();
    stamped = local_times_.seconds_of(*stamp) && (user == 0 || user == reached->owner);
  }
  // Cut or empty as the channels decided it: a cut frees what the file held, and
  // leaves it empty for the entries after.
  const bool cut = first == BeforeClose::cut;
  if (cut) reach_.cut(*reached);
  const PlannedStep step = reached->created ? PlannedStep::make : cut ? PlannedStep::cut : PlannedStep::empty;
  plan_.closed(file, step, cut ? reached->size : 0, stamp && stamped ? stamp : nullptr, reached->found);
  return stamped;
}

}  // namespace zb
