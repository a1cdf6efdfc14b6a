#pragma once
// The roots a ZEROBYTE_DRIVES value maps, for tests that write the setting as a user does.

#include <string>
#include <string_view>
#include <vector>

#include "host/files/drive_map.h"

namespace zb::test {

/// The roots `setting` maps; a setting that does not parse is a fault of the test.
inline std::vector<DriveRoot> drive_roots(std::string_view setting) {
  std::string error;
  return parse_drive_map(setting, error).value();
}

}  // namespace zb::test
