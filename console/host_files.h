#pragma once
// The host's file system as the file channels see it: files opened by their DOS names
// and then read, cut and closed through handles. The host raises every failure with
// its number, and nothing of its own kind of file reaches the channels.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "console/clock.h"
#include "console/names.h"

namespace zb {

/// Which file an open handle reaches, whatever name reached it: two handles of one file
/// have equal identities. Opaque to the channels, which only compare them.
class FileIdentity {
 public:
  FileIdentity() = default;
  FileIdentity(std::uint64_t volume, std::uint64_t file) : volume_(volume), file_(file), known_(true) {}
  bool known() const { return known_; }
  bool operator==(const FileIdentity&) const = default;

 private:
  std::uint64_t volume_ = 0;
  std::uint64_t file_ = 0;
  bool known_ = false;
};

/// An open file as the host hands it over.
struct HostFile {
  int handle = -1;           // the host's own number for it
  bool char_device = false;  // a character device: raw, byte by byte, 1Ah is data
  bool is_stream = false;    // a pipe, socket or device: its data can keep one waiting
  // Another's open file that may block (the standard input's pipe): looked at before
  // each read, which it does not keep waiting; a read of nothing is its end.
  bool shared_stream = false;
};

struct OpenedFile {
  HostFile file;
  /// A new file made by this open: empty, and nothing else to ask about it.
  bool created = false;
  /// Without its owner's write permission: read-only in the DOS sense.
  bool read_only = false;
  std::uint64_t size = 0;
  /// Unknown for a created file until identity() is asked.
  FileIdentity identity;
  /// Where its data begin for a second reading (read_at): 0 but for a file handed over
  /// part-read, as standard input may be, whose reading goes on from where it stood.
  std::uint64_t start = 0;
};

/// What a file opened for writing gets before it is closed, as a DOS open for output
/// leaves it: a file with data is cut, and any file it found gets the moment.
enum class BeforeClose {
  nothing,     // made by the open (it has the moment), a device, or given a time of its own
  cut,         // had data: cut to length zero, which gives it the moment
  touch,       // was there and empty: only the moment given, with no cut to make
};

class HostFiles {
 public:
  virtual ~HostFiles() = default;

  /// Opens for reading the file that `name` names on the host exactly as it is written
  /// (relative to the working directory, or absolute; symbolic links followed), without
  /// blocking on the open; "-" from the command line (not typed) is the standard input. nullopt when no such file exists; one that exists but cannot
  /// be opened raises its failure (70, 75, ...).
  virtual std::optional<OpenedFile> open_as_written(const WrittenName& name) = 0;

  /// Opens for reading the file a normalised name names ("C:\WC30\FILE.LST"): beneath
  /// the current directory when it lies there, else from its drive's root; following
  /// symbolic links (the name is the operator's), without blocking on the open.
  /// Raises 53, 64, 68, 70, 75, 76, ...
  virtual OpenedFile open_for_reading(const DosName& name) = 0;
  /// Opens or creates, for writing, the file of a normalised name that lies beneath the
  /// current directory (its beneath() is "FILE.TXT" or "SUB\FILE.TXT"): never leaving
  /// that directory, never following a symbolic link, never blocking, never cutting; a
  /// new file gets the name in capitals. Raises 53, 64, 67, 68, 70, 75, 76, ...
  virtual OpenedFile open_for_writing(const DosName& name) = 0;
  /// Up to `buffer.size()` bytes; 0 at the end of the data; nullopt when a file that
  /// may wait has had nothing for a moment (a twentieth of a second), to be asked again:
  /// a silent writer, or a pipe whose writer has not come yet (its end is when the last
  /// writer has gone).
  /// Raises the read failures (57 on a character device, else 70 or 75).
  virtual std::optional<std::size_t> read(const HostFile& file, std::span<unsigned char> buffer) = 0;
  /// Up to `buffer.size()` bytes from `offset` of a file that does not wait (a disk
  /// file), whatever the handle's own offset, which stays where it is; 0 at the end.
  /// Raises the read failures.
  virtual std::size_t read_at(const HostFile& file, std::uint64_t offset, std::span<unsigned char> buffer) = 0;
  /// Which file `file` is.
  virtual FileIdentity identity(const HostFile& file) = 0;
  /// Does `first` to the file, gives it `stamp` (when not null) as its access and
  /// modification time, then closes it; the handle is gone whatever happens. Raises the
  /// first failure met cutting, setting the time or closing (57 on a character device,
  /// else 70 or 75, by what the host reports). A time that the program may not set (the
  /// file is another user's) is no failure: the result is false, and the file keeps the
  /// time it has.
  virtual bool close(const HostFile& file, BeforeClose first, const LocalTime* stamp = nullptr) = 0;
  /// The end of a read channel's data was met: the names it held have all been worked
  /// on. The host may let go early of what it keeps for looking names up; a name asked
  /// for later is still found, at the cost of reading its directory again.
  virtual void input_ended() = 0;
};

}  // namespace zb
