#pragma once
// The 8.3 name of a DIR line, formed from its fixed columns. What the name then becomes
// on its way to a file: normalise_name (console/names.h) makes it a full DOS name, cut
// to 8.3 and in capitals, and the host's host_component (host/files/host_names.h) its Linux
// name, without trailing blanks or a bare full stop.

#include <string>
#include <string_view>

namespace zb {

/// Forms in `name` the 8.3 name of a DIR line: columns 1-8 right-trimmed of blanks,
/// ".", columns 10-12 as they stand. The room of `name` is kept from entry to entry.
void make_entry_name(std::string_view line, std::string& name);

}  // namespace zb
