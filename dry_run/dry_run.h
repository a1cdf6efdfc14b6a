#pragma once
// The run that only looks: the same session on a host that changes nothing, a screen
// shown nowhere, no keys and no sound; the plan on standard output.

#include <string>

#include "host/files/drive_map.h"
#include "settings.h"

namespace zb {

/// The listing `raw_tail` (code page 437; `written_tail` as the user wrote it) planned in
/// the working directory; the exit status a real run would have (1 where it would stop
/// on a failure, 2 for a sound file it would refuse).
int run_dry(const Settings& settings, const DriveMap& drives, const std::string& raw_tail,
            const std::string& written_tail);

}  // namespace zb
