#pragma once
// DOS file names: normalisation to the full upper-case 8.3 form, and the device table.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zb {

/// `c` with a to z as capitals; nothing else changes (no other letter has a capital here).
constexpr char capital(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
/// A separator of a DOS path: DOS takes '/' as well as '\\'.
constexpr bool is_separator(char c) { return c == '\\' || c == '/'; }
/// `text` with every a to z as a capital.
std::string in_capitals(std::string_view text);

/// A listing's name as the user wrote it, in the host's own spelling.
struct WrittenName {
  std::string text;
  /// Typed at the prompt: no shell has made a leading "~/" the home directory.
  bool typed = false;
};

/// The devices that a name of the form "XXXX:..." opens instead of a file.
enum class Device { kybd, scrn, cons, lpt1, lpt2, lpt3, com1, com2, pipe };

struct DeviceName {
  Device device;
  std::string text;  // what follows the colon
};

/// device_name of a name whose fifth character is a colon.
std::optional<DeviceName> table_device(std::string_view name);
/// The device a name opens, if it is a device name (five or more characters, the fifth
/// a colon, the first four a device of the table in any case). Inline: every entry's
/// name is asked, and nearly every one is told by its fifth character alone.
inline std::optional<DeviceName> device_name(std::string_view name) {
  if (name.size() < 5 || name[4] != ':') return std::nullopt;
  return table_device(name);
}

/// Current drive and the current directory of each drive, as DOS sees them.
class DriveState {
 public:
  DriveState() : version_(next_version()) {}
  // A copy is a state of its own, which may change apart from this one.
  DriveState(const DriveState&) : version_(next_version()) {}
  DriveState& operator=(const DriveState&) {
    changed();
    return *this;
  }
  virtual ~DriveState() = default;
  /// The current drive letter, 'A' to 'Z'.
  virtual char current_drive() const = 0;
  /// The current directory of `drive` without drive or leading backslash ("WC30",
  /// "" at the root), valid as long as this object; nullopt when it cannot be obtained
  /// (failure 68).
  virtual std::optional<std::string_view> current_directory(char drive) const = 0;
  /// Which drives and directories these are: no two states share a version, nor one
  /// state before and after a change. A name built in the same version as the last
  /// finds its drive and current directory where that one put them.
  std::uint64_t version() const { return version_; }

 protected:
  /// Called by a state whose current drive or directories have changed.
  void changed() { version_ = next_version(); }

 private:
  static std::uint64_t next_version();
  std::uint64_t version_;
};

/// A full DOS name as normalise_name leaves it: drive, colon, root separator and the
/// rest, in capitals, 8.3 parts cut, "." and ".." resolved and the separators as they
/// were typed ("C:\WC30\SUB/FILE.TXT"); and where the part of it beneath the current
/// directory of the current drive begins, which is all the host needs to know of the
/// current directory. Its parts are asked for only after a normalise_name that did not
/// fail.
class DosName {
 public:
  std::string_view full() const { return std::string_view(room_.data(), size_); }
  /// Holds no name (a file opened by the name as written has none); the room is kept.
  void clear() {
    size_ = 0;
    beneath_ = std::string::npos;
  }
  /// The drive letter, 'A' to 'Z' (or the byte given before the colon).
  char drive() const { return room_[0]; }
  /// The name after its drive's root ("WC30\SUB\FILE.TXT").
  std::string_view from_root() const { return full().substr(3); }
  /// What the name holds beneath the current directory ("SUB\FILE.TXT"; "" for the
  /// directory itself), or nullopt when it lies elsewhere: on another drive, above the
  /// current directory or beside it.
  std::optional<std::string_view> beneath() const {
    if (beneath_ == std::string::npos) return std::nullopt;
    // Within the name, which its build settled: asked for every entry, so not checked again.
    return std::string_view(room_.data() + beneath_, size_ - beneath_);
  }

 private:
  friend void normalise_name(std::string_view name, const DriveState& drives, DosName& built);
  // Puts the front of `name` in the room: what the name is built after, and with it
  // what is kept for the names after. Returns the name without its drive.
  std::string_view put_front(std::string_view name, const DriveState& drives, std::uint64_t version);
  // beneath_ of a name not built after the current directory of the current drive.
  void settle_beneath(const DriveState& drives);
  // The name is the first size_ bytes of room_, which is kept from name to name and
  // only ever grows: it is never cleared for the next.
  std::string room_;
  std::size_t size_ = 0;
  std::size_t beneath_ = std::string::npos;
  // What the room holds in front of the name: its drive, colon and (but for a name from
  // the root, whose front is these two alone) the root's separator, the directory and
  // its closing separator, the first prefix_ bytes. put_front left them there when
  // `current_drive_` was the current drive. When they are the current directory of the
  // current drive and no ".." has written over them since, they stay in the room as in
  // version `version_` of the drives (otherwise 0) for the names after: a name of the
  // current drive, not from the root, in the same version is built after them as they
  // stand, the current directory looked up and copied once, not per entry.
  std::uint64_t version_ = 0;
  std::size_t prefix_ = 0;
  char current_drive_ = 0;
};

/// Builds in `built` the full normalised name of `name` ("C:\\WC30\\FILE.LST") and where
/// its part beneath the current directory begins; the room of `built` is kept from name
/// to name. Raises 64 for a name that breaks the rules, 68 when the drive's current
/// directory cannot be obtained; `built` then holds any part of the name.
void normalise_name(std::string_view name, const DriveState& drives, DosName& built);

}  // namespace zb
