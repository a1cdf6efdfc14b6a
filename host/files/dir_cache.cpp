#include "host/files/dir_cache.h"

#include <dirent.h>
#include <fcntl.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

#include "console/names.h"
#include "host/files/name_words.h"

namespace zb {

namespace {

constexpr std::size_t filter_words = std::size_t{1} << 16;  // 4 Mi bits in 512 KiB
// Each name sets four bits of one word: a name costs one load, and about 1 in 2,400
// guesses is wrong at 100,000 names.
constexpr int filter_bits_per_name = 4;

// The top bit of each byte of `word` from 60h to 7Fh (the top three bits 011), where
// the bytes a to z lie: a name in capitals seldom has one, so only a name that does is
// looked at byte by byte (holds_lower).
constexpr std::uint64_t maybe_lower(std::uint64_t word) { return ~word & word << 1 & word << 2 & each_byte(0x80); }

[[gnu::noinline]] bool holds_lower(std::string_view name) {
  return std::any_of(name.begin(), name.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

// A name's hash for the filter is taken over the words of the name and its NUL, the
// bytes after it zeros: the directory's read finds where a name ends as it hashes it,
// and a name of a given length has one hash whatever lies after it.
constexpr std::uint64_t hash_mix = 0x9E3779B97F4A7C15;
[[gnu::always_inline]] inline std::uint64_t mixed_in(std::uint64_t hash, std::uint64_t word) {
  return (hash ^ word) * hash_mix;
}
// Mixed once at the end, the high bits into the low ones.
[[gnu::always_inline]] inline std::uint64_t finished(std::uint64_t hash) {
  hash ^= hash >> 29;
  hash *= 0xBF58476D1CE4E5B9;
  return hash ^ (hash >> 32);
}

// The hash of `name`; `lower` gathers maybe_lower of its words, for a caller that asks.
[[gnu::always_inline]] inline std::uint64_t filter_hash(std::string_view name, std::uint64_t& lower) {
  const char* const bytes = name.data();
  const std::size_t size = name.size();
  std::uint64_t hash = hash_mix;
  std::size_t at = 0;
  for (; at + 8 <= size; at += 8) {
    const std::uint64_t word = word_at(bytes + at);
    lower |= maybe_lower(word);
    hash = mixed_in(hash, word);
  }
  // The last word: what is left of the name (maybe nothing), its NUL and zeros.
  const std::uint64_t word = at == size ? 0 : tail_word(bytes + size, size - at, size);
  lower |= maybe_lower(word);
  return finished(mixed_in(hash, word));
}

// filter_hash of the name at `name`, which ends at its NUL, after which seven bytes
// more may be read, whatever they hold: a name in a directory's record.
[[gnu::always_inline]] inline std::uint64_t filter_hash(const char* name, std::uint64_t& lower) {
  std::uint64_t hash = hash_mix;
  for (;; name += 8) {
    std::uint64_t word = word_at(name);
    const std::uint64_t zeros = zero_bytes(word);
    // The bytes before the first 0 kept, and that one.
    if (zeros != 0) word &= zeros ^ (zeros - 1);
    lower |= maybe_lower(word);
    hash = mixed_in(hash, word);
    if (zeros != 0) return finished(hash);
  }
}

// The word of a name's bits in the filter: its low bits; the bits: its top ones.
std::size_t filter_word(std::uint64_t hash) { return hash & (filter_words - 1); }
// Each twelve bits of the hash from bit 40 on place two of a name's bits, six bits each:
// their pair looked up, as every name read and every name looked for needs its four.
constexpr int bits_per_place = 6;
constexpr int places_per_pair = 2;
constexpr int pair_index_bits = bits_per_place * places_per_pair;
static_assert(filter_bits_per_name % places_per_pair == 0);
constexpr std::array<std::uint64_t, std::size_t{1} << pair_index_bits> bit_pairs = [] {
  std::array<std::uint64_t, std::size_t{1} << pair_index_bits> pairs{};
  constexpr unsigned place = (1u << bits_per_place) - 1;
  for (unsigned i = 0; i < pairs.size(); ++i) {
    pairs[i] = std::uint64_t{1} << (i & place) | std::uint64_t{1} << (i >> bits_per_place & place);
  }
  return pairs;
}();
std::uint64_t filter_bits(std::uint64_t hash) {
  std::uint64_t bits = 0;
  for (int k = 0; k < filter_bits_per_name / places_per_pair; ++k) {
    bits |= bit_pairs[hash >> (40 + pair_index_bits * k) & (bit_pairs.size() - 1)];
  }
  return bits;
}

}  // namespace

void DirCache::add(std::string_view name, unsigned char type) {
  std::uint64_t lower = 0;
  const std::uint64_t hash = filter_hash(name, lower);
  add_hashed(hash, lower, [name] { return name; }, type);
}

// What add does once the name is hashed; `name()` gives the name, which the directory's
// read counts only when it is needed, and nearly always it is not.
template <typename Name>
[[gnu::always_inline]] inline void DirCache::add_hashed(std::uint64_t hash, std::uint64_t lower, Name name,
                                                        unsigned char type) {
  if (lower != 0 && holds_lower(name())) return add_in_other_case(name());
  // A capital name: its bits. What else it may need is rare: another type than a
  // regular file, the filter's first bits, or names in other case to look among.
  if (type != DT_REG || !capitals_ || !names_.empty()) add_rare_capital(name(), type);
  capitals_[filter_word(hash)] |= filter_bits(hash);
}

[[gnu::noinline]] void DirCache::add_rare_capital(std::string_view name, unsigned char type) {
  if (type != DT_REG) irregular_.emplace(name);
  if (!capitals_) {
    // calloc hands out fresh zero pages: only the ones a bit falls in take memory.
    capitals_.reset(static_cast<std::uint64_t*>(std::calloc(filter_words, sizeof(std::uint64_t))));
    if (!capitals_) throw std::bad_alloc();
  }
  // A capital name read after names in other case matches exactly; a directory of
  // capital names alone, the usual one, has none to look for.
  if (names_.empty()) return;
  auto it = names_.find(std::string(name));
  if (it != names_.end()) it->second = name;
}

[[gnu::noinline]] void DirCache::add_in_other_case(std::string_view name) {
  std::string key = in_capitals(name);
  auto [it, inserted] = names_.try_emplace(key, name);
  // Among names that differ only in case, the one in capitals matches exactly; the
  // others are taken in a fixed order so the choice does not depend on the scan.
  if (!inserted && it->second != it->first && name < it->second) it->second = name;
}

int DirCache::read(SysCalls& sys, int fd) {
  // Room past the records for the last name's word to be read whole; all of it defined.
  alignas(8) char buffer[32768 + 8] = {};
  for (;;) {
    const ssize_t got = sys.getdents(fd, buffer, sizeof buffer - 8);
    if (got < 0) return errno;
    if (got == 0) {
      prefer_capital_names(sys, fd);
      return 0;
    }
    for (ssize_t at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
      at += entry->d_reclen;
      // Its NUL lies in its record, padded to eight bytes, which another follows or the
      // room after the records.
      const char* const name = entry->d_name;
      if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
      std::uint64_t lower = 0;
      const std::uint64_t hash = filter_hash(name, lower);
      add_hashed(hash, lower, [name] { return std::string_view(name); }, entry->d_type);
    }
  }
}

bool DirCache::filter_holds(std::string_view capital) const {
  std::uint64_t lower = 0;
  const std::uint64_t hash = filter_hash(capital, lower);
  const std::uint64_t bits = filter_bits(hash);
  return (capitals_[filter_word(hash)] & bits) == bits;
}

void DirCache::prefer_capital_names(SysCalls& sys, int dir_fd) {
  for (auto& [key, real] : names_) {
    struct stat st {};
    if (real != key && may_hold(key) && sys.fstatat(dir_fd, key.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      real = key;
    }
  }
}

const std::string* DirCache::find_in_names(std::string_view name) const {
  auto it = names_.find(in_capitals(name));
  return it == names_.end() ? nullptr : &it->second;
}

}  // namespace zb
