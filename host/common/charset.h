#pragma once
// The character set of the locale, which the screen's glyphs and the messages on
// standard error are both written in.

#include <string>

namespace zb {

/// The character set of the locale that the variables LC_ALL, LC_CTYPE and LANG name
/// (any may be null): the locale is the first of them that is set and not empty, its
/// character set what follows the full stop in it, up to an "@". Empty for UTF-8, which
/// a locale that names none keeps.
std::string locale_charset(const char* lc_all, const char* lc_ctype, const char* lang);

}  // namespace zb
