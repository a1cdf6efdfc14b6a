#pragma once
// How normalised DOS names meet the Linux file system: drives mapped to host
// directories, case-insensitive component matching, confinement, errno mapping.

#include <string>
#include <string_view>

#include "console/names.h"

namespace zb {

/// Checks a ZEROBYTE_DRIVES value; false with a one-line reason in `error`.
bool check_drive_map(std::string_view drives, std::string& error);

class HostFs : public DriveState {
 public:
  /// `drives` is the ZEROBYTE_DRIVES value ("D=/srv/cdrom,A=/mnt/floppy"); C: is "/"
  /// unless moved. `cwd` is the working directory (the process's by default).
  HostFs(std::string_view drives, std::string cwd);
  char current_drive() const override;
  std::optional<std::string> current_directory(char drive) const override;
};

}  // namespace zb
