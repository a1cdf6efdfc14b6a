/*
 * Keeps file contents in one map by full name and open handles in another, where a handle holds
 * only a name and an offset. Reads look the bytes up afresh through that name, so they see the
 * contents as they are now. Closing may empty a file but leaves its name held. A handle that is
 * not open makes the reads throw std::out_of_range, while close accepts it.
 */
#include "support/memory_files.h"

#include <algorithm>
#include <cstring>

#include "console/failure.h"

namespace zb::test {

const std::string* MemoryFiles::bytes(const std::string& full_name) const {
  const auto it = files_.find(full_name);
  return it == files_.end() ? nullptr : &it->second;
}

OpenedFile MemoryFiles::opened(const std::string& name) {
  const int handle = next_handle_++;
  open_[handle] = Open{name, 0};
  OpenedFile file;
  file.file = HostFile{handle, false, false};
  file.size = files_[name].size();
  // Made from the name alone, so two handles on one name get equal values; identity() must build
  // it the same way.
  file.identity = FileIdentity(1, std::hash<std::string>{}(name));
  return file;
}

OpenedFile MemoryFiles::open_for_reading(const DosName& name) {
  const std::string full(name.full());
  if (!files_.contains(full)) raise_failure(failure::file_not_found);
  return opened(full);
}

OpenedFile MemoryFiles::open_for_writing(const DosName& name) {
  const std::string full(name.full());
  // Asked before opened(), whose files_[name] makes a missing entry.
  const bool created = !files_.contains(full);
  OpenedFile file = opened(full);
  file.created = created;
  return file;
}

std::size_t MemoryFiles::read_at(const HostFile& file, std::uint64_t offset, std::span<unsigned char> buffer) {
  const std::string& data = files_.at(open_.at(file.handle).name);
  if (offset >= data.size()) return 0;
  const std::size_t n = std::min<std::size_t>(buffer.size(), data.size() - offset);
  std::memcpy(buffer.data(), data.data() + offset, n);
  return n;
}

std::optional<std::size_t> MemoryFiles::read(const HostFile& file, std::span<unsigned char> buffer) {
  Open& open = open_.at(file.handle);
  const std::size_t n = read_at(file, open.offset, buffer);
  open.offset += n;
  return n;
}

FileIdentity MemoryFiles::identity(const HostFile& file) {
  return FileIdentity(1, std::hash<std::string>{}(open_.at(file.handle).name));
}

bool MemoryFiles::close(const HostFile& file, BeforeClose first, const LocalTime*) {
  const auto it = open_.find(file.handle);
  if (it == open_.end()) return true;
  if (first == BeforeClose::cut) files_[it->second.name].clear();
  open_.erase(it);
  return true;
}

}  // namespace zb::test
