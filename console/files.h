#pragma once
// Files reached through numbered channels 1 to 255, and the device names.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "console/host_files.h"
#include "console/names.h"
#include "console/numbered.h"

namespace zb {

/// A channel number naming an open file or device: 1 to 255 are valid.
using Channel = Numbered<struct ChannelKind>;

/// Watches the read of one line, so that a line that never ends (/dev/zero) or a
/// medium that answers slowly can be given up instead of holding the run.
class LineWatch {
 public:
  virtual ~LineWatch() = default;
  /// Asked before every refill of the channel's buffer while the line is read, and
  /// again each time a pipe or a device has had nothing for a moment: true gives the
  /// line up. `begins` the first time for a line: its read begins to wait on its medium
  /// now, as what already lies in the buffer takes no time to read (nearly every line).
  virtual bool give_up(bool begins) = 0;
  /// Asked once the first byte of the next line is at hand, before any of it is taken:
  /// true gives the line up unread (a key between lines).
  virtual bool line_at_hand() = 0;
};

/// Told what the channels are given to do that no host is asked to answer: a run that
/// only looks writes its plan from it, and a run that works needs none.
class ChannelWitness {
 public:
  virtual ~ChannelWitness() = default;
  /// A write channel is open, by `name` as the program named it: on `file`, which the
  /// host's open_for_writing gave and the channels took, or on a device of the
  /// channels' own (null), which never reaches the host.
  virtual void writing(std::string_view name, const HostFile* file) = 0;
  /// Line `line` of the listing names no file and is passed over, as a `kind` of line
  /// ("header", "dot", ...).
  virtual void passed_over(std::uint64_t line, std::string_view kind) = 0;
};

class Files {
 public:
  /// Names are normalised with `drives` and the files reached through `host`; what no
  /// host answers is told to `witness`, when there is one.
  Files(const DriveState& drives, HostFiles& host, ChannelWitness* witness = nullptr);
  ~Files();
  Files(const Files&) = delete;
  Files& operator=(const Files&) = delete;

  /// Opens a file or device for reading. Failures 52, 53, 54, 55, 57, 64, 68, 70, 75, 76.
  /// KYBD: opens (its first at_end fails with 5); SCRN:, CONS:, LPT1-3: fail with 54;
  /// COM1:, COM2: and PIPE: with 68 (no such device here). Unless `name` is a device,
  /// the file that `written` names on the host, when there is one, is what opens; only
  /// when there is none is `name` normalised and opened as a DOS name.
  void open_input(std::string_view name, Channel channel, const WrittenName& written = {});
  /// Opens `pass` to read the file open for reading on `channel` once more from its
  /// start, through the same handle at an offset of its own, the name never looked up
  /// again: `channel` reads on from where it is. False, and nothing opened, when the file
  /// is a pipe or a device, whose data are read once. Closing `pass` leaves the file
  /// open on `channel`. Failures 52 (`channel` is no read channel), 55 (`pass` is open).
  bool open_second_reading(Channel channel, Channel pass);
  /// True when no more data can be read on the read channel. Failures 52, 54 (a write
  /// channel), 5 (the keyboard), and the read failures 57, 70, 75.
  bool at_end(Channel channel);
  /// The next line into `line`, without its line end (CR, CR LF, a LF not followed by a
  /// CR, the end of data, 1Ah); a UTF-8 byte order mark at the start of a disk file is
  /// dropped, and a line that is UTF-8 text comes in code page 437. The room of `line`
  /// is kept from line to line. Failures 52, 54, 5 (longer than
  /// 32,767 characters, or the keyboard), 14, 62 and the read failures; after a failure
  /// `line` holds any part of the line.
  void read_text_line(Channel channel, std::string& line);
  /// What a watched read of a line came to.
  enum class WatchedLine {
    line,      // read
    end,       // none: at_end is true
    given_up,  // by the watch
  };
  /// at_end, then read_text_line unless at the end, watched by `watch`: the wait for
  /// the line's first byte and the line's read each as one line's (each begins at its
  /// own first refill), line_at_hand asked between the two. The line read is
  /// `line`: its bytes where they lie in the channel's buffer when they lie there
  /// together, else gathered in `room` (whose room is kept from line to line); valid
  /// until the channel is read again or closed. Given up, or after a failure, the
  /// bytes read so far are taken and `room` holds any part of the line. Failures as
  /// theirs.
  WatchedLine read_text_line(Channel channel, std::string& room, std::string_view& line, LineWatch& watch);
  /// Opens for writing; a disk file is created, or cut to length zero at close or at
  /// the first write. Names are confined to the current directory (64), never follow a
  /// symbolic link and never block; the file of any open channel is refused (55); a
  /// file without its owner's write permission is read-only (75), for root too.
  /// SCRN: and CONS: open and create nothing; KYBD: fails with 54; LPT1-3: and COM1-2:
  /// with 64 for a text they do not accept, else 68, as PIPE: does. True when a disk
  /// file is open, false for a device.
  bool open_output(std::string_view name, Channel channel);
  /// Closes a channel; a channel that is not open is ignored. The channel is free even
  /// when closing fails; the failure (57, 70, 75) is raised after. A disk file opened
  /// for writing gets `stamp` (when not null) as its access and modification time, after
  /// any cut, or else the moment it is closed, as a file made or cut does; false when the
  /// program may not set that time (another user's file), true otherwise.
  bool close_file(Channel channel, const LocalTime* stamp = nullptr);
  /// Closes every open channel as close_file does; raises the first failure met after
  /// all are closed.
  void close_all_files();
  /// A file the program holds open beside the channels (the sound it records): from now
  /// on no channel opens it, for writing or reading, as no entry opens the file of an
  /// open channel (55).
  void guard(const HostFile& file);
  /// Line `line` of the listing names no file, as a `kind` of line: the witness is told.
  void pass_over(std::uint64_t line, std::string_view kind) {
    if (witness_) witness_->passed_over(line, kind);
  }

  /// What the write channels have done to the disk so far: files made anew, and files
  /// with data cut to length zero.
  struct Written {
    std::uint64_t made = 0;
    std::uint64_t cut = 0;
  };
  const Written& written() const { return written_; }

  static constexpr Channel last_channel{255};
  static constexpr std::size_t disk_buffer_size = 512;
  static constexpr std::size_t max_line_length = 32767;

 private:
  // What a channel holds.
  struct ChannelState {
    bool open = false;
    bool device = false;  // a device of the device table
    Device which = Device::kybd;
    bool writing = false;
    // The normalised name of a disk file, built in place by its open, its room kept
    // from one open of the channel to the next.
    DosName name;
    bool has_file = false;  // a disk file or device of the host, not one of the table
    HostFile file;
    FileIdentity identity;
    bool more_data = false;
    // Reads another channel's handle at an offset of its own, which closing leaves open.
    bool borrowed = false;
    std::uint64_t offset = 0;
    std::uint64_t start = 0;  // where the file's data begin for a second reading
    bool at_start = false;  // nothing read yet: a UTF-8 byte order mark is looked for
    // What a write channel's close does to its file first, as its open found it: cut
    // one with data, touch one there and empty (unless a time of its own is given).
    BeforeClose before_close = BeforeClose::nothing;
    // A block read, at block(); before it room for the bytes of a line begun in the block
    // before, which the block's bytes then follow, and after it for a byte that ends the
    // scan of a run and for the words the scan reads past it (16 bytes would do: 32 keep
    // a channel's state of a size that its index is multiplied by in one step, not three).
    std::array<unsigned char, 2 * disk_buffer_size + 32> buffer{};
    unsigned char* block() { return buffer.data() + disk_buffer_size; }
    std::size_t fill = 0;
    std::size_t position = 0;
  };

  // A channel as new, but for the read buffer's bytes, which nothing reads before they
  // are filled: clearing them per entry costs more than the rest of the bookkeeping.
  static void clear_channel(ChannelState& c);
  // The free channel `c` cleared and open: every open begins so.
  void open_channel(ChannelState& c);
  ChannelState& free_channel(Channel channel);
  ChannelState& read_channel(Channel channel);
  void open_device(const DeviceName& device, Channel channel, bool writing);
  // Whether a byte lies at the channel's position, its buffer refilled (watched) when
  // it is used up: false at the end of the data. The byte may be a 1Ah.
  bool buffered(ChannelState& c);
  // The refill of a used-up buffer that buffered makes: false when no data came.
  bool refill(ChannelState& c);
  // The next byte without taking it; -1 at the end of the data, which a 1Ah in a disk
  // file also is (the more-data flag is then clear).
  int next_byte(ChannelState& c);
  // at_end of a read channel.
  bool ended(ChannelState& c);
  // A line's bytes as they are taken: while they lie together in the channel's buffer,
  // from where the line begins to the end of the last run taken, they are seen there,
  // moved before the block when it is to be filled again; they are gathered in `room`
  // once they do not (they no longer fit there, a byte between them is dropped or one
  // is added, the line is to be converted or has failed or been given up), so that a
  // listing line is never copied but for the part of one that a block ends.
  class LineBytes {
   public:
    // The line begins at `p`, in the buffer.
    LineBytes(std::string& room, const unsigned char* p) : room_(room), begin_(p), end_(p) {}
    // Takes the `n` bytes at `p`, in the buffer, right after any taken so far there.
    void take(const unsigned char* p, std::size_t n) {
      if (gathered_) return append(p, n);
      end_ = p + n;
    }
    // Takes bytes that are not where the buffer holds them.
    void add(std::string_view text);
    // The buffer is to be filled again at `block`: the bytes seen so far move to just
    // before it when they fit there, else they are gathered.
    void keep_before(unsigned char* block);
    void gather();
    std::string& gathered() {
      gather();
      return room_;
    }
    // How many of the `left` bytes in the buffer the line may take before it is too
    // long: all of them while it lies in the buffer, which is never as long as that.
    std::size_t room_for(std::size_t left) const {
      static_assert(disk_buffer_size <= max_line_length);
      return gathered_ ? std::min(left, max_line_length + 1 - room_.size()) : left;
    }
    std::size_t size() const { return gathered_ ? room_.size() : static_cast<std::size_t>(end_ - begin_); }
    std::string_view text() const {
      return gathered_ ? std::string_view(room_)
                       : std::string_view(reinterpret_cast<const char*>(begin_), static_cast<std::size_t>(end_ - begin_));
    }
    // Fails as a line longer than the longest, the bytes so far gathered.
    [[noreturn]] void too_long();

   private:
    // take once the bytes are gathered.
    void append(const unsigned char* p, std::size_t n);

    std::string& room_;
    const unsigned char* begin_;
    const unsigned char* end_;
    bool gathered_ = false;
  };
  // read_text_line from the line's first byte on, which is at hand: the line as it lies
  // in the buffer or gathered in `room`.
  std::string_view take_line(ChannelState& c, std::string& room);
  // buffered, for a line being taken into `bytes`.
  bool line_goes_on(ChannelState& c, LineBytes& bytes);
  // take_line's step after a run of `run` of the `room` bytes it could take that no CR
  // LF in the block ends: false when the line ends.
  bool line_goes_on_after(ChannelState& c, LineBytes& bytes, std::size_t run, std::size_t room);
  // next_byte after the NULs it comes to, in a line being taken into `bytes`.
  int next_line_byte(ChannelState& c, LineBytes& bytes);
  // Drops a UTF-8 byte order mark that the first block begins with.
  void skip_byte_order_mark(ChannelState& c);
  // What the host reads into `room`, waiting as long as it takes unless the watch gives up.
  std::size_t read_waiting(ChannelState& c, std::span<unsigned char> room);

  const DriveState& drives_;
  HostFiles& host_;
  ChannelWitness* witness_;
  LineWatch* watch_ = nullptr;  // the watch of the line being read, if any: each read sets it
  bool watch_begun_ = false;  // it was asked for the line
  // Asked before each refill and each wait of a watched read: true when the watch gives
  // the line up. The watch's line begins at the first.
  bool watch_gives_up();
  // The free channel `channel`, or null when it is no channel or is open (which its
  // open then raises, after the name's own failures).
  ChannelState* free_or_null(Channel channel);
  DosName normalised_;  // a name opened on no free channel, until its open fails
  // The channel last found fit to read, and its state: it stays so until it closes, so
  // that the lines read one after another find and check it once.
  Channel last_read_{};
  ChannelState* last_read_state_ = nullptr;
  std::vector<ChannelState> channels_;  // indexed by channel number; 0 unused
  std::vector<FileIdentity> guarded_;  // files held beside the channels
  Written written_;
  // How many channels are open: the checks made per entry stop once they have met them
  // all, and a close has no bound to look for.
  int open_count_ = 0;
};

}  // namespace zb
