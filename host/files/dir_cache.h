#pragma once
// What a directory held when it was read, kept for matching names in any case of a to z
// without reading the directory again for every name.

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "host/common/sys_calls.h"

namespace zb {

/// Only names holding a to z are kept, by their upper-cased form; names in capitals
/// (the kind this program makes) leave three bits each in a filter of fixed size, so
/// memory does not grow with them.
class DirCache {
 public:
  /// Reads every name of the open directory `fd` into the cache; 0, or the errno met,
  /// after which the cache holds part of the directory only and must not be used.
  int read(SysCalls& sys, int fd);
  /// One name of the directory; `type` is its d_type.
  void add(std::string_view name, unsigned char type);
  /// After the names are added: a capital name beside names in other case wins over
  /// them (the filter may only guess whether one is there; the directory `dir_fd` tells).
  void prefer_capital_names(SysCalls& sys, int dir_fd);

  /// The real name of a name that differs from `name` in case only, or nullptr: then
  /// `name` itself is what to try. A name in other case does not say that `name` is
  /// not there as well: a capital name that came after the read (added, or made by the
  /// run, which adds nothing) leaves only bits, so `name` itself is to be tried first.
  const std::string* find(std::string_view name) const { return names_.empty() ? nullptr : find_in_names(name); }
  /// False when `capital` (no a to z) was surely not there when the directory was read.
  bool may_hold(std::string_view capital) const { return capitals_ && filter_holds(capital); }
  /// For a `capital` that may_hold: true unless the directory read reported it as
  /// something other than a regular file. Nearly always no name is irregular.
  bool regular_if_held(std::string_view capital) const {
    return irregular_.empty() || !irregular_.contains(capital);
  }

 private:
  const std::string* find_in_names(std::string_view name) const;
  bool filter_holds(std::string_view capital) const;  // once there are capital names
  template <typename Name>
  void add_hashed(std::uint64_t hash, std::uint64_t lower, Name name, unsigned char type);
  // What add does beside a capital name's bits when it needs more; a name with a to z.
  void add_rare_capital(std::string_view name, unsigned char type);
  void add_in_other_case(std::string_view name);
  struct FreeBits {
    void operator()(std::uint64_t* p) const { std::free(p); }
  };
  // Upper-cased (a to z) name -> real name; an exact capital name wins.
  std::unordered_map<std::string, std::string> names_;
  // Bits of the capital names; allocated (lazily zeroed pages) at the first one.
  std::unique_ptr<std::uint64_t[], FreeBits> capitals_;
  // Looked up by the name's bytes wherever they lie.
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
  };
  // Capital names that were not plain regular files (or of a type not reported).
  std::unordered_set<std::string, NameHash, std::equal_to<>> irregular_;
};

}  // namespace zb
