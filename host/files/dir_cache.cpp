#include "host/files/dir_cache.h"

#include <dirent.h>
#include <fcntl.h>

#include <cstring>
#include <new>

#include "console/names.h"
#include "host/files/name_words.h"

namespace zb {

namespace {

constexpr std::size_t filter_words = std::size_t{1} << 16;  // 4 Mi bits in 512 KiB
constexpr std::uint64_t filter_mask = filter_words * 64 - 1;
constexpr int filter_probes = 3;  // about 1 in 2,700 wrong guesses at 100,000 names

bool holds_lower(std::string_view name) {
  // A byte's top bit is set where it is from a to z: its low seven bits reach 'a' and
  // not past 'z', and it is below 128. No sum carries into the next byte.
  std::uint64_t lower = 0;
  words_of(name, [&](std::uint64_t word) {
    const std::uint64_t low = word & each_byte(0x7F);
    lower |= (low + each_byte(0x80 - 'a')) & ~(low + each_byte(0x80 - 'z' - 1)) & ~word;
  });
  return (lower & each_byte(0x80)) != 0;
}

// The hash of a capital name for the filter.
std::uint64_t filter_hash(std::string_view name) {
  constexpr std::uint64_t mix = 0x9E3779B97F4A7C15;
  std::uint64_t hash = name.size() * mix;
  words_of(name, [&](std::uint64_t word) {
    hash = (hash ^ word) * mix;
    hash ^= hash >> 29;
  });
  hash *= 0xBF58476D1CE4E5B9;
  return hash ^ (hash >> 32);
}

// Bit k of a name in the filter.
std::uint64_t filter_bit(std::uint64_t hash, int k) {
  const std::uint64_t step = (hash >> 32) | 1;
  return (hash + static_cast<std::uint64_t>(k) * step) & filter_mask;
}

}  // namespace

int DirCache::read(SysCalls& sys, int fd) {
  alignas(8) char buffer[32768];
  for (;;) {
    const ssize_t got = sys.getdents(fd, buffer, sizeof buffer);
    if (got < 0) return errno;
    if (got == 0) {
      prefer_capital_names(sys, fd);
      return 0;
    }
    for (ssize_t at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
      const std::string_view name = entry->d_name;
      if (name != "." && name != "..") add(name, entry->d_type);
      at += entry->d_reclen;
    }
  }
}

void DirCache::add(std::string_view name, unsigned char type) {
  if (!holds_lower(name)) {
    if (type != DT_REG) irregular_.emplace(name);
    if (!capitals_) {
      // calloc hands out fresh zero pages: only the ones a bit falls in take memory.
      capitals_.reset(static_cast<std::uint64_t*>(std::calloc(filter_words, sizeof(std::uint64_t))));
      if (!capitals_) throw std::bad_alloc();
    }
    const std::uint64_t hash = filter_hash(name);
    for (int k = 0; k < filter_probes; ++k) {
      const std::uint64_t bit = filter_bit(hash, k);
      capitals_[bit / 64] |= std::uint64_t{1} << (bit % 64);
    }
    // A capital name read after names in other case matches exactly; a directory of
    // capital names alone, the usual one, has none to look for.
    if (names_.empty()) return;
    auto it = names_.find(std::string(name));
    if (it != names_.end()) it->second = name;
    return;
  }
  std::string key = in_capitals(name);
  auto [it, inserted] = names_.try_emplace(key, name);
  // Among names that differ only in case, the one in capitals matches exactly; the
  // others are taken in a fixed order so the choice does not depend on the scan.
  if (!inserted && it->second != it->first && name < it->second) it->second = name;
}

bool DirCache::may_hold(std::string_view capital) const {
  if (!capitals_) return false;
  const std::uint64_t hash = filter_hash(capital);
  for (int k = 0; k < filter_probes; ++k) {
    const std::uint64_t bit = filter_bit(hash, k);
    if (!(capitals_[bit / 64] & (std::uint64_t{1} << (bit % 64)))) return false;
  }
  return true;
}

void DirCache::prefer_capital_names(SysCalls& sys, int dir_fd) {
  for (auto& [key, real] : names_) {
    struct stat st {};
    if (real != key && may_hold(key) && sys.fstatat(dir_fd, key.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      real = key;
    }
  }
}

const std::string* DirCache::find(std::string_view name) const {
  if (names_.empty()) return nullptr;
  auto it = names_.find(in_capitals(name));
  return it == names_.end() ? nullptr : &it->second;
}

}  // namespace zb
