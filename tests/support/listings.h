#pragma once
// DIR listings as the tests write them.

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace zb::test {

/// A DIR line for NAME.EXT, without its line end: the name padded to 8 in columns 1-8,
/// a blank, the extension padded to 3 in columns 10-12, then size, date and time.
std::string dir_line(std::string_view name, std::string_view ext);

/// dir_line with CR LF.
std::string listing_line(std::string_view name, std::string_view ext);

/// `lines`, each followed by CR LF.
std::string listing(std::initializer_list<std::string> lines);

/// A listing of `names` ("NAME.EXT"), one DIR line with CR LF each.
std::string listing_of(const std::vector<std::string>& names);

/// The bytes of the listing at `path` (a committed fixture), as they are.
std::string listing_file(const std::string& path);

/// `text` with the other kind of line end: CR LF for LF, LF for CR LF.
std::string other_line_ends(const std::string& text);

}  // namespace zb::test
