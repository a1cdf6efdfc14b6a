#include "host/files/dir_watch.h"

#include <sys/inotify.h>

#include <algorithm>
#include <climits>
#include <cerrno>
#include <cstring>
#include <string>

namespace zb {

namespace {
// A name that comes into the directory: made there, or moved there.
constexpr std::uint32_t coming = IN_CREATE | IN_MOVED_TO | IN_ONLYDIR;

// The `size` bytes at `from` copied to `to`, or compared with those at `to`, in words:
// two that overlap for a name of eight to sixteen, the usual one. Nothing outside the
// bytes themselves is read or written.
void copy_name(char* to, const char* from, std::size_t size) {
  if (size >= 8) {
    std::memcpy(to, from, 8);
    for (std::size_t at = 8; at + 8 < size; at += 8) std::memcpy(to + at, from + at, 8);
    std::memcpy(to + size - 8, from + size - 8, 8);
  } else if (size >= 4) {
    std::memcpy(to, from, 4);
    std::memcpy(to + size - 4, from + size - 4, 4);
  } else if (size > 0) {
    to[0] = from[0];
    to[size / 2] = from[size / 2];
    to[size - 1] = from[size - 1];
  }
}

template <std::size_t n>
bool same(const char* a, const char* b) {
  char x[n], y[n];
  std::memcpy(x, a, n);
  std::memcpy(y, b, n);
  return std::memcmp(x, y, n) == 0;
}

bool same_name(const char* a, const char* b, std::size_t size) {
  if (size >= 8) {
    if (!same<8>(a, b)) return false;
    for (std::size_t at = 8; at + 8 < size; at += 8) {
      if (!same<8>(a + at, b + at)) return false;
    }
    return same<8>(a + size - 8, b + size - 8);
  }
  if (size >= 4) return same<4>(a, b) && same<4>(a + size - 4, b + size - 4);
  return size == 0 || (a[0] == b[0] && a[size / 2] == b[size / 2] && a[size - 1] == b[size - 1]);
}
}  // namespace

DirWatch::~DirWatch() {
  if (fd_ < 0) return;
  end();
  sys_.close(fd_);
}

void DirWatch::end() {
  // Closing an instance whose watches were removed only just before (or not at all)
  // makes the kernel wait out a grace period, 5-25 ms; removed a few milliseconds
  // earlier, the close costs microseconds.
  for (const int wd : watches_) sys_.inotify_rm_watch(fd_, wd);
  watches_.clear();
  own_end_ = 0;
  own_read_ = 0;
}

int DirWatch::watch(int dir_fd) {
  if (!tried_) {
    tried_ = true;
    fd_ = sys_.inotify_init();
    if (fd_ >= 0) grow_own();
  }
  if (fd_ < 0) return -1;
  // The directory itself, through its open descriptor: no name that could lead elsewhere.
  const std::string self = "/proc/self/fd/" + std::to_string(dir_fd);
  const int wd = sys_.inotify_add_watch(fd_, self.c_str(), coming);
  if (wd >= 0 && std::find(watches_.begin(), watches_.end(), wd) == watches_.end()) watches_.push_back(wd);
  return wd;
}

void DirWatch::created(int wd, std::string_view name) {
  if (fd_ < 0 || wd < 0 || name.size() > NAME_MAX) return;
  char* const record = own_.data() + own_end_;
  std::memcpy(record, &wd, sizeof wd);
  record[sizeof wd] = static_cast<char>(name.size());
  copy_name(record + sizeof wd + 1, name.data(), name.size());
  own_end_ += sizeof wd + 1 + name.size();
  if (own_.size() - own_end_ < longest_record) grow_own();
}

[[gnu::noinline]] void DirWatch::grow_own() { own_.resize(std::max(2 * own_.size(), own_end_ + longest_record)); }

bool DirWatch::read(Names& names) {
  if (fd_ < 0) return true;
  alignas(inotify_event) char buffer[16 * 1024];
  bool complete = true;
  // Read until a read leaves room for one more event: the queue was emptied then, and
  // what comes after is news for the next call.
  constexpr ssize_t room_for_one = sizeof(inotify_event) + NAME_MAX + 1;
  for (ssize_t got = sizeof buffer; got > static_cast<ssize_t>(sizeof buffer) - room_for_one;) {
    got = sys_.read(fd_, buffer, sizeof buffer);
    if (got <= 0) break;  // EAGAIN: nothing has come
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      if (event->mask & IN_Q_OVERFLOW) {
        complete = false;
        own_end_ = 0;
        own_read_ = 0;
        continue;
      }
      if (!(event->mask & (IN_CREATE | IN_MOVED_TO)) || event->len == 0) continue;
      if (own_read_ < own_end_) {
        // The first of the names created whose events are still to come.
        int wd = 0;
        std::memcpy(&wd, own_.data() + own_read_, sizeof wd);
        const auto length = static_cast<unsigned char>(own_[own_read_ + sizeof wd]);
        const std::size_t at = own_read_ + sizeof wd + 1;
        // Its bytes, then the end of the event's name (padded with NULs to event->len):
        // the name's length is counted only for news.
        if (wd == event->wd && length < event->len && event->name[length] == '\0' &&
            same_name(event->name, own_.data() + at, length)) {
          own_read_ = at + length;
          if (own_read_ == own_end_) own_read_ = own_end_ = 0;
          continue;
        }
      }
      names.came(event->wd, std::string_view(event->name), (event->mask & IN_ISDIR) != 0);
    }
  }
  return complete;
}

}  // namespace zb
