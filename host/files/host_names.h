#pragma once
// DOS names and host names: a normalised DOS component as the name a Linux directory
// holds, and host text in DOS form.

#include <cstddef>
#include <string>
#include <string_view>

#include "console/cp437.h"

namespace zb {

/// The room host_component writes in for a DOS component of `size` bytes: each byte
/// takes at most three in UTF-8, and a word (eight bytes) is written at a time, past
/// the end too, where a NUL can go after the name.
constexpr std::size_t host_component_room(std::size_t size) { return max_cp437_utf8 * size + 8; }

/// What host_component answers for text that holds a separator: no one component.
inline constexpr std::size_t not_a_component = static_cast<std::size_t>(-1);

/// Writes at `out`, which has host_component_room(dos_component.size()) bytes, the host
/// name of one normalised DOS component: bytes above 127 in UTF-8, and the trailing
/// blanks of name part and extension and a bare trailing full stop dropped ("README.   "
/// gives "README"). Its length: 0 when nothing of the name part is left, and
/// not_a_component when the text holds a separator (what was written is then no name).
std::size_t host_component(std::string_view dos_component, char* out);

/// The same host name as a string of its own; empty for text that is no component.
std::string host_component(std::string_view dos_component);

/// Host text (UTF-8, a path) in DOS form: code page 437 where it has the character
/// (above 127 only: a control glyph never comes from a host name), the original bytes
/// where it does not; '/' as '\\'; a to z in capitals.
std::string dos_text(std::string_view host);

}  // namespace zb
