#pragma once
// DOS file names: normalisation to the full upper-case 8.3 form, and the device table.

#include <optional>
#include <string>
#include <string_view>

namespace zb {

/// The devices that a name of the form "XXXX:..." opens instead of a file.
enum class Device { kybd, scrn, cons, lpt1, lpt2, lpt3, com1, com2, pipe };

struct DeviceName {
  Device device;
  std::string text;  // what follows the colon
};

/// The device a name opens, if it is a device name (five or more characters, the fifth
/// a colon, the first four a device of the table in any case).
std::optional<DeviceName> device_name(std::string_view name);

/// Current drive and the current directory of each drive, as DOS sees them.
class DriveState {
 public:
  virtual ~DriveState() = default;
  /// The current drive letter, 'A' to 'Z'.
  virtual char current_drive() const = 0;
  /// The current directory of `drive` without drive or leading backslash ("WC30",
  /// "" at the root); nullopt when it cannot be obtained (failure 68).
  virtual std::optional<std::string> current_directory(char drive) const = 0;
  /// Appends what current_directory(drive) gives to `out`; false (nothing appended)
  /// when it gives nullopt. Asked once per name: overridden to spare the copy.
  virtual bool append_current_directory(char drive, std::string& out) const {
    const auto directory = current_directory(drive);
    if (!directory) return false;
    out += *directory;
    return true;
  }
};

/// The full normalised name ("C:\WC30\FILE.LST") of `name`. Raises 64 for a name that
/// breaks the rules, 68 when the drive's current directory cannot be obtained.
std::string normalise_name(std::string_view name, const DriveState& drives);
/// normalise_name into `built`, whose room is kept from name to name; after a failure
/// `built` holds any part of the name.
void normalise_name_into(std::string_view name, const DriveState& drives, std::string& built);

/// normalise_name character by character, without its shortcut for plain names: the
/// same result or failure, for tests that hold the two together.
std::string normalise_name_stepwise(std::string_view name, const DriveState& drives);

}  // namespace zb
