#include "console/host_fs.h"
// Stub: to be filled in with the drive map and host lookups.
namespace zb {
HostFs::HostFs(std::string_view, std::string) {}
char HostFs::current_drive() const { return 'C'; }
std::optional<std::string> HostFs::current_directory(char) const { return std::string(); }
}  // namespace zb
namespace zb {
bool check_drive_map(std::string_view, std::string&) { return true; }
}  // namespace zb
