#pragma once
// normalise_name written out step by step, one character at a time and with nothing
// taken in one go: the oracle that the program's own building is held to.

#include <optional>
#include <string>
#include <string_view>

#include "console/names.h"

namespace zb::test {

/// The full normalised name of `name`, or the failure (64, 68) it raises.
std::string normalised_stepwise(std::string_view name, const DriveState& drives);

/// What a full normalised name holds beneath the current directory, compared one
/// character at a time with the current drive's current directory; nullopt elsewhere.
std::optional<std::string> beneath_stepwise(std::string_view full, const DriveState& drives);

/// normalise_name into a fresh string, for tests that only want the result.
std::string normalised(std::string_view name, const DriveState& drives);
/// What normalise_name finds of `name` beneath the current directory, or nullopt.
std::optional<std::string> normalised_beneath(std::string_view name, const DriveState& drives);

}  // namespace zb::test
