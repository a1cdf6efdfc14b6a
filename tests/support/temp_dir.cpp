/*
 * Creates a uniquely named directory, offers small file helpers on paths inside it, and removes
 * the tree in two walks when the object dies. The first walk goes from the top down and clears
 * whatever would block removal; the second goes from the bottom up and deletes.
 */
#include "support/temp_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace zb::test {

namespace {

// An immutable file left by a failed test must not stay behind.
void clear_immutable(const char* path) {
  // O_NONBLOCK keeps the open from hanging on a FIFO without a writer, and O_NOFOLLOW keeps it
  // from reaching a link's target.
  const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  int flags = 0;
  if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL))) {
    // Only these two bits are dropped; the flags just read are written back otherwise unchanged.
    flags &= ~(FS_IMMUTABLE_FL | FS_APPEND_FL);
    ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
  }
  ::close(fd);
}

// Returns 0 whatever happened, as any other value would end the nftw walk. Links are skipped
// because their targets may lie outside the tree.
int clear_entry(const char* path, const struct stat*, int type, struct FTW*) {
  if (type != FTW_SL) clear_immutable(path);
  // A directory a test made unreadable is opened again for the removal.
  if (type == FTW_D || type == FTW_DNR) ::chmod(path, 0755);
  return 0;
}

// Relies on FTW_DEPTH: a directory can go only after its contents. A failed removal does not stop
// the walk.
int remove_entry(const char* path, const struct stat*, int, struct FTW*) {
  ::remove(path);
  return 0;
}

}  // namespace

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/zerobyte-test-XXXXXX";
  // mkdtemp replaces the X's in the string's own buffer and makes the directory with mode 0700,
  // hence the chmod below.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
  // Resolves links in the base path, so that path_ is canonical; the unresolved name serves if
  // that fails.
  char* real = ::realpath(pattern.c_str(), nullptr);
  path_ = real ? real : pattern;
  std::free(real);
  ::chmod(path_.c_str(), 0755);
}

// O_PATH yields a descriptor that stands for the directory without needing read permission on it.
WorkingDirectory held_directory(const std::string& path, SysCalls& sys) {
  const int fd = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("open " + path + ": " + std::strerror(errno));
  return WorkingDirectory(fd, path, sys);
}

TempDir::~TempDir() {
  // Twice: the first walk makes every directory enterable and every file removable.
  ::nftw(path_.c_str(), clear_entry, 16, FTW_PHYS | FTW_MOUNT);
  ::nftw(path_.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS | FTW_MOUNT);
}

std::string TempDir::write(std::string_view name, std::string_view bytes) const {
  const std::string p = at(name);
  std::ofstream f(p, std::ios::binary);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return p;
}

std::string TempDir::read(std::string_view name) const {
  std::ifstream in(at(name), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool TempDir::exists(std::string_view name) const {
  struct stat st {};
  return ::lstat(at(name).c_str(), &st) == 0;
}

// For a symbolic link this is the length of the link itself, not the size of its target.
long TempDir::size(std::string_view name) const {
  struct stat st {};
  return ::lstat(at(name).c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

std::string TempDir::mkdir(std::string_view name) const {
  const std::string p = at(name);
  // Starts past the directory's own path and makes one level per turn: "a/b" makes a, then a/b. An
  // existing level is kept, and chmod sets 0755 whatever the umask.
  for (std::size_t slash = path_.size() + 1; slash != std::string::npos;) {
    slash = p.find('/', slash + 1);
    const std::string part = p.substr(0, slash);
    ::mkdir(part.c_str(), 0755);
    ::chmod(part.c_str(), 0755);
  }
  return p;
}

// A directory that cannot be opened gives an empty list, just as an empty one does.
std::vector<std::string> TempDir::names(std::string_view name) const {
  std::vector<std::string> out;
  if (DIR* d = ::opendir(name.empty() ? path_.c_str() : at(name).c_str())) {
    while (const dirent* e = ::readdir(d)) {
      const std::string n = e->d_name;
      if (n != "." && n != "..") out.push_back(n);
    }
    ::closedir(d);
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::string TempDir::listing(std::string_view name) const {
  std::string out;
  for (const auto& n : names(name)) out += (out.empty() ? "" : " ") + n;
  return out;
}

}  // namespace zb::test
