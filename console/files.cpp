#include "console/files.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>

#include "console/cp437.h"
#include "console/failure.h"

namespace zb {

namespace {

constexpr unsigned char cr = 13;
constexpr unsigned char lf = 10;
constexpr unsigned char nul = 0;
constexpr unsigned char end_of_file = 0x1A;  // a disk file's data ends at the first one
// What a channel's buffer holds right after its data: a byte that ends an ordinary run.
constexpr unsigned char run_end = nul;
// What a listing saved as UTF-8 may begin with; it is no part of the first line.
constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

// A byte that ends no line, is not dropped and is no end of data: taken as it is.
constexpr bool ordinary_byte(unsigned char b) { return b != cr && b != lf && b != nul && b != end_of_file; }
// ordinary_byte for every byte, looked up: asked of each byte a run's scan stops at.
constexpr std::array<bool, 256> ordinary_table = [] {
  std::array<bool, 256> table{};
  for (int b = 0; b < 256; ++b) table[b] = ordinary_byte(static_cast<unsigned char>(b));
  return table;
}();
bool ordinary(unsigned char b) { return ordinary_table[b]; }

// Whether the two bytes at `p` are a CR and a LF, read as one.
bool line_end_pair(const unsigned char* p) {
  std::uint16_t pair;
  std::memcpy(&pair, p, sizeof pair);
  constexpr std::uint16_t cr_lf = std::endian::native == std::endian::little ? cr | lf << 8 : cr << 8 | lf;
  return pair == cr_lf;
}

// The ordinary bytes at `p`, up to the first that is not, which the buffer's end marks.
struct Run {
  std::size_t length;
  bool high;  // one of them is above 127
};
// The run at `p`. Nearly every byte of a listing is from 20h to 7Fh, ordinary and not
// high, so the run is looked at two words of eight bytes at a time, each byte outside
// that range marked by its high bit: the lowest marked is the first such byte (only a
// byte below 20h borrows, and it is marked), and a marked byte that is ordinary is
// passed over. The words may go past the buffer's end into the room kept after it. A
// call of its own: inline, it leaves the read of the line too few registers.
[[gnu::noinline]] Run ordinary_run(const unsigned char* p) {
  constexpr std::uint64_t ones = 0x0101010101010101;
  auto marks = [](std::uint64_t word) { return ((word - 0x20 * ones) | word) & (0x80 * ones); };
  auto word_at = [p](std::size_t i) {
    std::uint64_t word;
    std::memcpy(&word, p + i, sizeof word);
    return word;
  };
  auto first_marked = [](std::uint64_t marked) { return static_cast<unsigned>(std::countr_zero(marked)) / 8; };
  bool high = false;
  for (std::size_t i = 0;;) {
    const std::uint64_t first = marks(word_at(i));
    const std::uint64_t marked = first | marks(word_at(i + 8));
    if (marked == 0) {
      i += 16;
      continue;
    }
    const std::size_t at = i + (first != 0 ? first_marked(first) : 8 + first_marked(marked));
    // The CR that nearly every run stops at is asked about first.
    if (p[at] == cr || (p[at] <= 0x7F && !ordinary(p[at]))) return {at, high};
    if (p[at] > 0x7F) high = true;
    i = at + 1;
  }
}

// Whether some byte of `text` is above 127, looked at eight bytes at a time: every line
// of the listing is asked.
bool holds_high_byte(std::string_view text) {
  std::uint64_t seen = 0;
  std::size_t i = 0;
  std::uint64_t word;
  for (; i + 8 <= text.size(); i += 8) {
    std::memcpy(&word, text.data() + i, sizeof word);
    seen |= word;
  }
  if (i < text.size() && text.size() >= 8) {
    // The last bytes, as the word that ends with them.
    std::memcpy(&word, text.data() + text.size() - 8, sizeof word);
    seen |= word;
  } else {
    for (; i < text.size(); ++i) seen |= static_cast<unsigned char>(text[i]);
  }
  return (seen & 0x8080808080808080) != 0;
}

bool valid_number(Channel channel) { return channel >= Channel(1) && channel <= Files::last_channel; }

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

// The causes of refusing a file that is open already: the listing (or another file the
// channels hold), or the sound being recorded beside them.
constexpr std::string_view open_here = "it is the listing being read";
constexpr std::string_view recorded_sound = "it is the sound file being recorded";

// Where a DIR line's name and extension columns end.
constexpr std::size_t name_end = 8;
constexpr std::size_t extension_end = 12;

bool continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// `field` (whole UTF-8 characters) in code page 437, padded with blanks to the columns
// its bytes took when `padded`.
void append_field(std::string_view field, std::string& out, bool padded = true) {
  std::string text(field);
  utf8_line_to_cp437(text);
  if (padded) text.resize(field.size(), ' ');
  out += text;
}

// A line of the listing that is UTF-8 text, in code page 437 with its columns where the
// listing put them. Most such listings pad a name by characters, so that column 9 is a
// blank once the characters are counted; some (an emulator that copies a host name's
// bytes into its field) pad by bytes, so that it is a blank only when the bytes are:
// then the columns are counted in bytes and each field is read as the characters it
// holds. A line of code page 437 stays as it is.
void line_to_cp437(std::string& line) {
  // Nearly every line is ASCII, which reads the same either way.
  if (!holds_high_byte(line)) return;
  const bool blank_by_bytes = line.size() > name_end && line[name_end] == ' ';
  std::string bytes;
  if (blank_by_bytes) bytes = line;
  if (!utf8_line_to_cp437(line)) return;
  if (!blank_by_bytes || (line.size() > name_end && line[name_end] == ' ')) return;
  // The blank is a whole character, so the name's bytes end on one too.
  std::string by_bytes;
  append_field(std::string_view(bytes).substr(0, name_end + 1), by_bytes);
  if (bytes.size() >= extension_end && (bytes.size() == extension_end || !continuation_byte(bytes[extension_end]))) {
    append_field(std::string_view(bytes).substr(name_end + 1, extension_end - name_end - 1), by_bytes);
    append_field(std::string_view(bytes).substr(extension_end), by_bytes, false);
  } else {
    append_field(std::string_view(bytes).substr(name_end + 1), by_bytes, false);
  }
  line = by_bytes;
}

}  // namespace

Files::Files(const DriveState& drives, HostFiles& host, ChannelWitness* witness)
    : drives_(drives), host_(host), witness_(witness), channels_(last_channel.value() + 1) {}

Files::~Files() {
  for (auto& c : channels_) {
    if (!c.open || !c.has_file || c.borrowed) continue;
    try {
      host_.close(c.file, BeforeClose::nothing);
    } catch (const RaisedFailure&) {
    }
  }
}

void Files::clear_channel(ChannelState& c) {
  c.open = false;
  c.device = false;
  c.which = Device::kybd;
  c.writing = false;
  c.has_file = false;
  c.file = HostFile{};
  c.identity = FileIdentity{};
  c.more_data = false;
  c.borrowed = false;
  c.offset = 0;
  c.start = 0;
  c.at_start = false;
  c.before_close = BeforeClose::nothing;
  c.fill = 0;
  c.position = 0;
}

void Files::open_channel(ChannelState& c) {
  clear_channel(c);
  c.open = true;
  ++open_count_;
}

Files::ChannelState& Files::free_channel(Channel channel) {
  if (!valid_number(channel)) raise_failure(failure::bad_file_name_or_number);
  ChannelState& c = channels_[channel.value()];
  if (c.open) raise_failure(failure::file_already_open);
  return c;
}

Files::ChannelState* Files::free_or_null(Channel channel) {
  if (!valid_number(channel) || channels_[channel.value()].open) return nullptr;
  return &channels_[channel.value()];
}

inline Files::ChannelState& Files::read_channel(Channel channel) {
  if (channel == last_read_) return *last_read_state_;
  if (!valid_number(channel) || !channels_[channel.value()].open) {
    raise_failure(failure::bad_file_name_or_number);
  }
  ChannelState& c = channels_[channel.value()];
  if (c.writing) raise_failure(failure::bad_file_mode);
  if (c.device && c.which == Device::kybd) raise_failure(failure::illegal_function_call);
  last_read_ = channel;
  last_read_state_ = &c;
  return c;
}

void Files::open_device(const DeviceName& device, Channel channel, bool writing) {
  ChannelState& c = free_channel(channel);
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
  open_channel(c);
  c.name.clear();
  c.device = true;
  c.which = d;
  c.writing = writing;
}

void Files::open_input(std::string_view name, Channel channel, const WrittenName& written) {
  if (name.empty()) raise_failure(failure::bad_file_name_or_number);
  if (auto device = device_name(name)) return open_device(*device, channel, false);
  ChannelState& c = free_channel(channel);
  // The name as the user wrote it first: a path the shell completed, a name with more
  // than one full stop, a directory of any name. A file found that way has no DOS name.
  std::optional<OpenedFile> opened;
  if (!written.text.empty()) opened = host_.open_as_written(written);
  if (opened) {
    c.name.clear();
  } else {
    normalise_name(name, drives_, c.name);
    opened = host_.open_for_reading(c.name);
  }
  if (std::find(guarded_.begin(), guarded_.end(), opened->identity) != guarded_.end()) {
    host_.close(opened->file, BeforeClose::nothing);
    raise_failure({failure::file_already_open, recorded_sound});
  }
  open_channel(c);
  c.has_file = true;
  // A character device has no cooked mode to leave on this host: raw is how it reads.
  c.file = opened->file;
  c.identity = opened->identity;
  c.start = opened->start;
  c.more_data = true;
  c.at_start = !c.file.char_device;
}

bool Files::open_second_reading(Channel channel, Channel pass) {
  const ChannelState& from = read_channel(channel);
  if (from.device || from.file.is_stream || from.file.char_device) return false;
  ChannelState& c = free_channel(pass);
  open_channel(c);
  c.name = from.name;
  c.has_file = true;
  c.file = from.file;
  c.identity = from.identity;
  c.more_data = true;
  c.borrowed = true;
  c.offset = from.start;
  c.at_start = true;
  return true;
}

bool Files::open_output(std::string_view name, Channel channel) {
  if (name.empty()) raise_failure(failure::bad_file_name_or_number);
  if (auto device = device_name(name)) {
    open_device(*device, channel, true);
    if (witness_) witness_->writing(name, nullptr);
    return false;
  }
  // Built where the channel keeps it: no copy of the name per entry.
  ChannelState* const free = free_or_null(channel);
  DosName& dos = free ? free->name : normalised_;
  normalise_name(name, drives_, dos);
  const std::string_view full = dos.full();
  // A listing from elsewhere may only make files in the directory the operator chose.
  if (!dos.beneath()) raise_failure(failure::bad_file_name);
  ChannelState& c = free ? *free : free_channel(channel);
  for (int n = 1, met = 0; met < open_count_; ++n) {
    const ChannelState& other = channels_[n];
    if (!other.open) continue;
    ++met;
    if (!other.device && other.name.full() == full) raise_failure({failure::file_already_open, open_here});
  }
  OpenedFile opened = host_.open_for_writing(dos);
  if (opened.created) ++written_.made;
  if (!opened.created) {
    auto refuse = [&](Failure failure, std::string_view cause) {
      host_.close(opened.file, BeforeClose::nothing);
      raise_failure({failure, cause});
    };
    // The same file under another name, the listing above all, is never cut.
    for (int n = 1, met = 0; met < open_count_; ++n) {
      ChannelState& other = channels_[n];
      if (!other.open) continue;
      ++met;
      if (!other.has_file) continue;
      // A file this layer created: its identity is asked for only when needed.
      if (!other.identity.known()) other.identity = host_.identity(other.file);
      if (other.identity == opened.identity) refuse(failure::file_already_open, open_here);
    }
    for (const FileIdentity& held : guarded_) {
      if (held == opened.identity) refuse(failure::file_already_open, recorded_sound);
    }
    // Read-only in the DOS sense, whatever the privileges of the user.
    if (opened.read_only) refuse(failure::path_file_access_error, "no write permission");
  }
  open_channel(c);
  c.writing = true;
  c.has_file = true;
  c.file = opened.file;
  c.identity = opened.identity;
  // What its close does first, by what the open found: a file with data is cut; one
  // there and empty needs no cut to be empty, only the moment.
  if (!opened.created && !c.file.char_device) {
    c.before_close = opened.size > 0 ? BeforeClose::cut : BeforeClose::touch;
  }
  if (witness_) witness_->writing(name, &c.file);
  return true;
}

void Files::skip_byte_order_mark(ChannelState& c) {
  c.at_start = false;
  // The mark's three bytes may come in more than one read from a pipe.
  while (c.fill < byte_order_mark.size() &&
         std::string_view(reinterpret_cast<const char*>(c.block()), c.fill) ==
             byte_order_mark.substr(0, c.fill)) {
    const std::size_t got = read_waiting(c, std::span(c.block() + c.fill, disk_buffer_size - c.fill));
    if (got == 0) break;
    c.fill += got;
  }
  if (std::string_view(reinterpret_cast<const char*>(c.block()), c.fill).starts_with(byte_order_mark)) {
    c.position = byte_order_mark.size();
  }
}

namespace {
// Thrown from a refill when the watch of the line being read gives it up.
struct LineGivenUp {};
}  // namespace

std::size_t Files::read_waiting(ChannelState& c, std::span<unsigned char> room) {
  if (c.borrowed) {
    const std::size_t got = host_.read_at(c.file, c.offset, room);
    c.offset += got;
    return got;
  }
  for (;;) {
    if (const auto got = host_.read(c.file, room)) return *got;
    // A pipe or a device that has had nothing for a moment: the watch may give up.
    if (watch_gives_up()) throw LineGivenUp{};
  }
}

bool Files::watch_gives_up() {
  if (!watch_) return false;
  return watch_->give_up(!std::exchange(watch_begun_, true));
}

bool Files::refill(ChannelState& c) {
  if (watch_gives_up()) throw LineGivenUp{};
  const std::size_t got = read_waiting(c, std::span(c.block(), c.file.char_device ? 1 : disk_buffer_size));
  c.fill = got;
  c.position = 0;
  if (got > 0 && c.at_start) skip_byte_order_mark(c);
  c.block()[c.fill] = run_end;
  if (c.position == c.fill) c.more_data = false;
  return c.more_data;
}

inline bool Files::buffered(ChannelState& c) {
  if (!c.more_data) return false;
  return c.position < c.fill || refill(c);
}

inline int Files::next_byte(ChannelState& c) {
  if (!buffered(c)) return -1;
  const unsigned char b = c.block()[c.position];
  if (b == end_of_file && !c.file.char_device) {
    c.more_data = false;
    return -1;
  }
  return b;
}

inline bool Files::ended(ChannelState& c) {
  if (next_byte(c) >= 0) return false;
  // A second reading's end is not the end of the names the listing holds.
  if (!c.borrowed) host_.input_ended();
  return true;
}

bool Files::at_end(Channel channel) {
  ChannelState& c = read_channel(channel);
  watch_ = nullptr;
  return ended(c);
}

void Files::LineBytes::append(const unsigned char* p, std::size_t n) {
  room_.append(reinterpret_cast<const char*>(p), n);
}

void Files::LineBytes::add(std::string_view text) {
  gather();
  room_ += text;
}

void Files::LineBytes::keep_before(unsigned char* block) {
  if (gathered_) return;
  const auto n = static_cast<std::size_t>(end_ - begin_);
  if (n > disk_buffer_size) return gather();
  std::memmove(block - n, begin_, n);
  begin_ = block - n;
  end_ = block;
}

void Files::LineBytes::gather() {
  if (gathered_) return;
  gathered_ = true;
  room_.assign(reinterpret_cast<const char*>(begin_), static_cast<std::size_t>(end_ - begin_));
}

inline bool Files::line_goes_on(ChannelState& c, LineBytes& bytes) {
  if (c.position == c.fill) bytes.keep_before(c.block());  // the buffer is to be filled again
  return buffered(c);
}

inline int Files::next_line_byte(ChannelState& c, LineBytes& bytes) {
  for (;;) {
    if (c.position == c.fill) bytes.keep_before(c.block());  // the buffer is to be filled again
    const int b = next_byte(c);
    if (b != nul) return b;
    ++c.position;
  }
}

void Files::LineBytes::too_long() {
  gather();
  raise_failure(failure::illegal_function_call);
}

// What take_line does after a run that did not end in a CR LF lying together in the
// block: the byte after the run (or the buffer or the room used up), byte by byte as
// the rules say. False when the line ends there.
[[gnu::noinline]] bool Files::line_goes_on_after(ChannelState& c, LineBytes& bytes, std::size_t run, std::size_t room) {
  if (run == room) {
    if (bytes.size() > max_line_length) bytes.too_long();
    return line_goes_on(c, bytes);  // the buffer is used up
  }
  const unsigned char b = c.block()[c.position];
  if (b == end_of_file && !c.file.char_device) {
    c.more_data = false;
    return false;
  }
  ++c.position;
  if (b == cr) {
    // CR LF is one line end, a NUL between them dropped; the device table's devices
    // are not looked past.
    if (!c.device && next_line_byte(c, bytes) == lf) ++c.position;
    return false;
  }
  if (b == lf) {
    // A line end of its own, as a Linux-made listing has it, unless a CR follows:
    // the pair LF CR stays in the line.
    if (c.device || next_line_byte(c, bytes) != cr) return false;
    ++c.position;
    bytes.add("\n\r");
  } else if (b == nul) {
    bytes.gather();  // the bytes after it do not follow those before
  } else {
    bytes.add(std::string_view(reinterpret_cast<const char*>(&b), 1));  // 1Ah from a character device is data
  }
  if (bytes.size() > max_line_length) bytes.too_long();
  return line_goes_on(c, bytes);
}

// In each read that takes a line: for a listing line lying in the buffer, as nearly
// every one does, a call would cost a tenth of its read.
[[gnu::always_inline]] inline std::string_view Files::take_line(ChannelState& c, std::string& room_for_line) {
  LineBytes bytes(room_for_line, c.block() + c.position);  // the line's first byte is at hand
  bool high = false;  // a byte taken may be above 127
  try {
    for (;;) {
      // The bytes that end nothing and are not dropped go in in one step, as far as the
      // buffer and the longest line allow (the byte that makes a line too long is the
      // last one taken, as byte by byte).
      const unsigned char* from = c.block() + c.position;
      const std::size_t left = c.fill - c.position;
      const std::size_t room = bytes.room_for(left);
      const Run ordinary = ordinary_run(from);
      high |= ordinary.high;
      const std::size_t run = std::min(ordinary.length, room);
      bytes.take(from, run);
      c.position += run;
      // Nearly every line ends in a CR LF that lies in the block after it: the two
      // bytes are one line end, looked at as one.
      if (run + 1 < room && !c.device && line_end_pair(from + run)) {
        c.position += 2;
        break;
      }
      if (!line_goes_on_after(c, bytes, run, room)) break;
    }
    // A line written in UTF-8 is read as the characters it holds.
    if (high) line_to_cp437(bytes.gathered());
  } catch (const std::bad_alloc&) {
    raise_failure(failure::out_of_string_space);
  } catch (...) {
    bytes.gather();  // a line given up or failed holds what was read of it
    throw;
  }
  return bytes.text();
}

void Files::read_text_line(Channel channel, std::string& line) {
  ChannelState& c = read_channel(channel);
  watch_ = nullptr;
  if (next_byte(c) < 0) raise_failure(failure::input_past_end);
  const std::string_view text = take_line(c, line);
  if (text.data() != line.data()) line.assign(text);  // it lies in the buffer
}

Files::WatchedLine Files::read_text_line(Channel channel, std::string& room, std::string_view& line,
                                         LineWatch& watch) {
  ChannelState& c = read_channel(channel);
  // The wait for the line's first byte and the line's read are each timed from their
  // first refill.
  watch_ = &watch;
  watch_begun_ = false;
  try {
    if (ended(c)) return WatchedLine::end;
    if (watch.line_at_hand()) return WatchedLine::given_up;
    watch_begun_ = false;
    line = take_line(c, room);
  } catch (const LineGivenUp&) {
    return WatchedLine::given_up;
  }
  return WatchedLine::line;
}

bool Files::close_file(Channel channel, const LocalTime* stamp) {
  if (!valid_number(channel) || !channels_[channel.value()].open) return true;
  ChannelState& c = channels_[channel.value()];
  c.open = false;  // free whatever happens below
  --open_count_;
  if (&c == last_read_state_) last_read_ = Channel{};
  if (!c.has_file || c.borrowed) return true;  // KYBD, SCRN and CONS, a second reading: only released
  // An empty file given a time of its own needs no moment first. Cut or empty is
  // decided here alone: the host does it, and a host that only looks plans it. The
  // channel's file stays as it was until the channel opens again.
  const BeforeClose first = c.before_close == BeforeClose::touch && stamp ? BeforeClose::nothing : c.before_close;
  const bool stamps = c.writing && !c.file.char_device;
  const bool stamped = host_.close(c.file, first, stamps ? stamp : nullptr);
  if (first == BeforeClose::cut) ++written_.cut;
  return stamped;
}

void Files::guard(const HostFile& file) {
  const FileIdentity identity = host_.identity(file);
  if (identity.known()) guarded_.push_back(identity);
}

void Files::close_all_files() {
  std::optional<RaisedFailure> first;
  for (Channel n{1}; n <= last_channel; ++n) {
    try {
      close_file(n);
    } catch (const RaisedFailure& f) {
      if (!first) first = f;
    }
  }
  if (first) throw *first;
}

}  // namespace zb
