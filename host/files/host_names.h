#pragma once
// DOS names and host names: a normalised DOS component as the name a Linux directory
// holds, and host text in DOS form.

#include <string>
#include <string_view>

namespace zb {

/// The host name of one normalised DOS component: bytes above 127 in UTF-8, and the
/// trailing blanks of name part and extension and a bare trailing full stop dropped
/// ("README.   " gives "README"). Empty when nothing of the name part is left.
std::string host_component(std::string_view dos_component);

/// Host text (UTF-8, a path) in DOS form: code page 437 where it has the character
/// (above 127 only: a control glyph never comes from a host name), the original bytes
/// where it does not; '/' as '\\'; a to z in capitals.
std::string dos_text(std::string_view host);

}  // namespace zb
