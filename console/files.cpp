#include "console/files.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>

#include "console/failure.h"
#include "console/host_errors.h"
#include "console/host_fs.h"
#include "console/sys_calls.h"

namespace zb {

namespace {

constexpr unsigned char cr = 13;
constexpr unsigned char lf = 10;
constexpr unsigned char nul = 0;
constexpr unsigned char end_of_file = 0x1A;  // a disk file's data ends at the first one

// A byte that ends no line, is not dropped and is no end of data: taken as it is.
constexpr bool ordinary_byte(unsigned char b) { return b != cr && b != lf && b != nul && b != end_of_file; }
// ordinary_byte for every byte, looked up: every byte of the listing is asked about.
constexpr std::array<bool, 256> ordinary_table = [] {
  std::array<bool, 256> table{};
  for (int b = 0; b < 256; ++b) table[b] = ordinary_byte(static_cast<unsigned char>(b));
  return table;
}();
bool ordinary(unsigned char b) { return ordinary_table[b]; }

// How many of the `n` bytes at `p` are ordinary before the first that is not. Bytes from
// 20h up always are, so the run is looked at eight bytes at a time until a word holds a
// byte below 20h; from there byte by byte.
std::size_t ordinary_run(const unsigned char* p, std::size_t n) {
  constexpr std::uint64_t ones = 0x0101010101010101;
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, p + i, sizeof word);
    if ((word - 0x20 * ones) & ~word & (0x80 * ones)) break;  // some byte below 20h
  }
  while (i < n && ordinary(p[i])) ++i;
  return i;
}

bool valid_number(int channel) { return channel >= 1 && channel <= Files::max_channel; }

bool is_printer(Device d) { return d == Device::lpt1 || d == Device::lpt2 || d == Device::lpt3; }
bool is_serial(Device d) { return d == Device::com1 || d == Device::com2; }

// A printer takes nothing after its colon but blanks or the word BIN.
bool printer_text_ok(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (text.empty()) return true;
  if (text.size() != 3) return false;
  return (text[0] | 0x20) == 'b' && (text[1] | 0x20) == 'i' && (text[2] | 0x20) == 'n';
}

// A serial port's option list begins with its speed or with a comma.
bool serial_text_ok(std::string_view text) {
  return text.empty() || text.front() == ',' || (text.front() >= '0' && text.front() <= '9');
}

}  // namespace

Files::Files(HostFs& host) : host_(host), channels_(max_channel + 1) {}

Files::~Files() {
  for (auto& c : channels_) {
    if (c.open && c.fd >= 0) sys::close(c.fd);
  }
}

void Files::clear_channel(Channel& c) {
  c.open = false;
  c.device = false;
  c.which = Device::kybd;
  c.writing = false;
  c.name.clear();
  c.fd = -1;
  c.st_dev = 0;
  c.st_ino = 0;
  c.char_device = false;
  c.more_data = false;
  c.truncation_pending = false;
  c.fill = 0;
  c.position = 0;
}

Files::Channel& Files::free_channel(int channel) {
  if (!valid_number(channel)) raise_failure(failure::bad_file_name_or_number);
  Channel& c = channels_[channel];
  if (c.open) raise_failure(failure::file_already_open);
  return c;
}

Files::Channel& Files::read_channel(int channel) {
  if (!valid_number(channel) || !channels_[channel].open) raise_failure(failure::bad_file_name_or_number);
  Channel& c = channels_[channel];
  if (c.writing) raise_failure(failure::bad_file_mode);
  if (c.device && c.which == Device::kybd) raise_failure(failure::illegal_function_call);
  return c;
}

void Files::open_device(const DeviceName& device, int channel, bool writing) {
  Channel& c = free_channel(channel);
  const Device d = device.device;
  if (d == Device::pipe) raise_failure(failure::device_unavailable);
  if (!writing) {
    if (d != Device::kybd && !is_serial(d)) raise_failure(failure::bad_file_mode);
    // No serial port is mapped onto this host.
    if (is_serial(d)) raise_failure(failure::device_unavailable);
  } else {
    if (d == Device::kybd) raise_failure(failure::bad_file_mode);
    if (is_printer(d) && !printer_text_ok(device.text)) raise_failure(failure::bad_file_name);
    if (is_serial(d) && !serial_text_ok(device.text)) raise_failure(failure::bad_file_name);
    // No printer or serial port is mapped onto this host.
    if (is_printer(d) || is_serial(d)) raise_failure(failure::device_unavailable);
  }
  c = Channel{};
  c.open = true;
  last_open_ = std::max(last_open_, channel);
  c.device = true;
  c.which = d;
  c.writing = writing;
}

void Files::open_input(std::string_view name, int channel) {
  if (name.empty()) raise_failure(failure::bad_file_name_or_number);
  if (auto device = device_name(name)) return open_device(*device, channel, false);
  std::string full = normalise_name(name, host_);
  Channel& c = free_channel(channel);
  const HostFs::Opened opened = host_.open_for_reading(full);
  c = Channel{};
  c.open = true;
  last_open_ = std::max(last_open_, channel);
  c.name = std::move(full);
  c.fd = opened.fd;
  c.st_dev = opened.st.st_dev;
  c.st_ino = opened.st.st_ino;
  // A character device has no cooked mode to leave on this host: raw is how it reads.
  c.char_device = S_ISCHR(opened.st.st_mode);
  c.more_data = true;
}

void Files::open_output(std::string_view name, int channel) {
  if (name.empty()) raise_failure(failure::bad_file_name_or_number);
  if (auto device = device_name(name)) return open_device(*device, channel, true);
  normalise_name_into(name, host_, normalised_);
  const std::string& full = normalised_;
  // A listing from elsewhere may only make files in the directory the operator chose.
  if (!host_.beneath_current_directory(full)) raise_failure(failure::bad_file_name);
  Channel& c = free_channel(channel);
  for (int n = 1; n <= last_open_; ++n) {
    const Channel& other = channels_[n];
    if (other.open && !other.device && other.name == full) raise_failure(failure::file_already_open);
  }
  const HostFs::Opened opened = host_.open_for_writing_beneath(full);
  if (!opened.created) {
    auto refuse = [&](int number) {
      sys::close(opened.fd);
      raise_failure(number);
    };
    // The same file under another name, the listing above all, is never cut.
    for (int n = 1; n <= last_open_; ++n) {
      Channel& other = channels_[n];
      if (!other.open || other.device) continue;
      if (other.st_ino == 0) {
        // A file this layer created: its identity is asked for only when needed.
        struct stat st {};
        if (sys::fstat(other.fd, &st) == 0) {
          other.st_dev = st.st_dev;
          other.st_ino = st.st_ino;
        }
      }
      if (other.st_dev == opened.st.st_dev && other.st_ino == opened.st.st_ino) {
        refuse(failure::file_already_open);
      }
    }
    // Read-only in the DOS sense, whatever the privileges of the user.
    if (S_ISREG(opened.st.st_mode) && !(opened.st.st_mode & S_IWUSR)) refuse(failure::path_file_access_error);
  }
  clear_channel(c);
  c.open = true;
  last_open_ = std::max(last_open_, channel);
  c.writing = true;
  c.name = full;
  c.fd = opened.fd;
  if (!opened.created) {
    c.st_dev = opened.st.st_dev;
    c.st_ino = opened.st.st_ino;
    c.char_device = S_ISCHR(opened.st.st_mode);
    // An empty file needs no cut.
    c.truncation_pending = !c.char_device && opened.st.st_size > 0;
  }
}

int Files::next_byte(Channel& c) {
  if (!c.more_data) return -1;
  if (c.position == c.fill) {
    const ssize_t got = sys::read(c.fd, c.buffer.data(), c.char_device ? 1 : c.buffer.size());
    if (got < 0) raise_failure(failure_for(FileStep::read, errno, c.char_device));
    c.fill = static_cast<std::size_t>(got);
    c.position = 0;
    if (got == 0) {
      c.more_data = false;
      return -1;
    }
  }
  const unsigned char b = c.buffer[c.position];
  if (b == end_of_file && !c.char_device) {
    c.more_data = false;
    return -1;
  }
  return b;
}

bool Files::at_end(int channel) { return next_byte(read_channel(channel)) < 0; }

std::string Files::read_text_line(int channel) {
  std::string line;
  read_text_line_into(channel, line);
  return line;
}

void Files::read_text_line_into(int channel, std::string& line) {
  Channel& c = read_channel(channel);
  int b = next_byte(c);
  if (b < 0) raise_failure(failure::input_past_end);
  line.clear();
  try {
    bool after_lf = false;
    for (; b >= 0; b = next_byte(c)) {
      if (ordinary(static_cast<unsigned char>(b))) {
        // A run of bytes that end nothing and are not dropped goes in in one step, as
        // far as the buffer and the longest line allow (the byte that makes a line too
        // long is the last one taken, as byte by byte).
        const unsigned char* from = c.buffer.data() + c.position;
        const std::size_t room = std::min(c.fill - c.position, max_line_length + 1 - line.size());
        const std::size_t run = 1 + ordinary_run(from + 1, room - 1);
        line.append(reinterpret_cast<const char*>(from), run);
        c.position += run;
        after_lf = false;
        if (line.size() > max_line_length) raise_failure(failure::illegal_function_call);
        continue;
      }
      ++c.position;
      if (b == cr && !after_lf) {
        // CR LF is one line end; the device table's devices are not looked past.
        if (!c.device && next_byte(c) == lf) ++c.position;
        break;
      }
      if (b == nul) continue;
      line += static_cast<char>(b);
      after_lf = b == lf;
      if (line.size() > max_line_length) raise_failure(failure::illegal_function_call);
    }
  } catch (const std::bad_alloc&) {
    raise_failure(failure::out_of_string_space);
  }
}

void Files::close_file(int channel) {
  if (!valid_number(channel) || !channels_[channel].open) return;
  Channel& c = channels_[channel];
  const int fd = c.fd;
  const bool cut = c.writing && c.truncation_pending;
  const bool char_device = c.char_device;
  c.open = false;  // free whatever happens below
  c.fd = -1;
  while (last_open_ > 0 && !channels_[last_open_].open) --last_open_;
  if (fd < 0) return;  // KYBD, SCRN and CONS are only released
  int error = 0;
  if (cut && sys::ftruncate(fd, 0) != 0) error = errno;
  if (sys::close(fd) != 0 && error == 0) error = errno;
  if (error != 0) raise_failure(failure_for(FileStep::close, error, char_device));
}

void Files::close_all_files() {
  std::optional<Failure> first;
  for (int n = 1; n <= max_channel; ++n) {
    try {
      close_file(n);
    } catch (const Failure& f) {
      if (!first) first = f;
    }
  }
  if (first) throw *first;
}

}  // namespace zb
