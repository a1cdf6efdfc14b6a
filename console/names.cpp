#include "console/names.h"
// Stub: to be filled in with the normalisation rules.
namespace zb {
std::optional<DeviceName> device_name(std::string_view) { return std::nullopt; }
std::string normalise_name(std::string_view name, const DriveState&) { return std::string(name); }
}  // namespace zb
