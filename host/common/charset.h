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

/// The character set of the locale for LC_CTYPE that LC_ALL, LC_CTYPE and LANG name,
/// as the C library has it (nl_langinfo(CODESET)) where that locale is installed: "de_DE"
/// is ISO-8859-1. Where it is not, or it is C or POSIX, locale_charset's rule holds, so a
/// machine without locales keeps UTF-8. Empty for UTF-8.
std::string charset_of_locale(const char* lc_all, const char* lc_ctype, const char* lang);

}  // namespace zb
