#pragma once
// normalise_name written out step by step, one character at a time and with nothing
// taken in one go: the oracle that the program's own building is held to.

#include <string>
#include <string_view>

#include "console/names.h"

namespace zb::test {

/// The full normalised name of `name`, or the failure (64, 68) it raises.
std::string normalised_stepwise(std::string_view name, const DriveState& drives);

/// normalise_name into a fresh string, for tests that only want the result.
std::string normalised(std::string_view name, const DriveState& drives);

}  // namespace zb::test
