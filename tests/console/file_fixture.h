/*
 * TempDir makes a fresh directory, hands out names inside it and deletes it all at the end of its
 * life. Its methods go straight to the system and not through the file layer, so a test can
 * compare what the layer did with what is really on disk. failure_of turns a thrown Failure into a
 * number that can be compared or sent as text.
 */
#pragma once
// Real temporary directories for the file layer's tests, and a helper that runs a
// step and gives the failure number it raised (0 for none).

#include <fcntl.h>
#include <ftw.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "console/failure.h"

namespace zb::testing {

// Only a Failure is caught; any other exception passes on to the caller.
inline int failure_of(const std::function<void()>& step) {
  try {
    step();
  } catch (const Failure& f) {
    return f.number;
  }
  return 0;
}

class TempDir {
 public:
  TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/zbfiles.XXXXXX";
    path_ = ::mkdtemp(pattern.data()) ? pattern : std::string();
    if (!path_.empty()) {
      char* real = ::realpath(path_.c_str(), nullptr);
      path_ = real;
      std::free(real);
    }
  }
  ~TempDir() {
    // The walk deletes contents before their directory, and symbolic links themselves rather than
    // what they point to.
    if (path_.empty()) return;
    ::nftw(path_.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS | FTW_MOUNT);
  }
  // A copy would delete the same directory a second time.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string at(const std::string& name) const { return path_ + "/" + name; }

  void write(const std::string& name, const std::string& bytes) const {
    std::ofstream(at(name), std::ios::binary) << bytes;
  }
  std::string read(const std::string& name) const {
    std::ifstream in(at(name), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  bool exists(const std::string& name) const {
    struct stat st {};
    // lstat looks at a link itself, so a dangling one counts as existing.
    return ::lstat(at(name).c_str(), &st) == 0;
  }
  long size(const std::string& name) const {
    struct stat st {};
    return ::lstat(at(name).c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
  }
  void mkdir(const std::string& name) const { ::mkdir(at(name).c_str(), 0755); }
  /// The names in the directory, sorted, joined by blanks.
  std::string listing(const std::string& name = "") const;

 private:
  static int remove_entry(const char* path, const struct stat*, int, struct FTW*) {
    // An immutable file left by a failed test must not stay behind.
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    // A symbolic link is not opened and goes straight to removal; O_NONBLOCK keeps a pipe without
    // a writer from blocking the open.
    if (fd >= 0) {
      int flags = 0;
      if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_IMMUTABLE_FL)) {
        flags &= ~FS_IMMUTABLE_FL;
        ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
      }
      ::close(fd);
    }
    ::remove(path);
    return 0;
  }
  std::string path_;
};

}  // namespace zb::testing

#include <dirent.h>

#include <algorithm>
#include <vector>

namespace zb::testing {

inline std::string TempDir::listing(const std::string& name) const {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(name.empty() ? path_.c_str() : at(name).c_str())) {
    while (const dirent* e = ::readdir(d)) {
      const std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    ::closedir(d);
  }
  // readdir gives no fixed order; bytewise sorting puts X100 before X3.
  std::sort(names.begin(), names.end());
  std::string out;
  for (const auto& n : names) out += (out.empty() ? "" : " ") + n;
  return out;
}

}  // namespace zb::testing
