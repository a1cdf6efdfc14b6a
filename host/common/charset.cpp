/*
 * Reduces the three locale variables to the name of a character set, with an empty string standing
 * for UTF-8. charset_of_locale asks the C library and falls back on locale_charset, which reads
 * only the text of the name, when the locale is unset, C or POSIX, or when newlocale cannot load
 * it.
 */
#include "host/common/charset.h"

#include <langinfo.h>
#include <locale.h>

#include <string_view>

namespace zb {

namespace {

// Only `a` is raised to capitals, so `b` must already be in them: "utf-8" matches "UTF-8".
bool same_letters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const char x = a[i] >= 'a' && a[i] <= 'z' ? static_cast<char>(a[i] - 32) : a[i];
    if (x != b[i]) return false;
  }
  return true;
}

}  // namespace

std::string locale_charset(const char* lc_all, const char* lc_ctype, const char* lang) {
  std::string_view locale;
  for (const char* v : {lc_all, lc_ctype, lang}) {
    if (v && *v) {
      locale = v;
      break;
    }
  }
  const std::size_t dot = locale.find('.');
  if (dot == std::string_view::npos) return {};
  std::string_view set = locale.substr(dot + 1);
  // Without an "@", find gives npos and substr keeps everything; "de_DE.ISO-8859-15@euro" leaves
  // "ISO-8859-15".
  set = set.substr(0, set.find('@'));
  if (set.empty() || same_letters(set, "UTF-8") || same_letters(set, "UTF8")) return {};
  return std::string(set);
}

std::string charset_of_locale(const char* lc_all, const char* lc_ctype, const char* lang) {
  const char* name = nullptr;
  for (const char* v : {lc_all, lc_ctype, lang}) {
    if (v && *v) {
      name = v;
      break;
    }
  }
  const std::string_view n = name ? name : "";
  if (n.empty() || n == "C" || n == "POSIX") return locale_charset(lc_all, lc_ctype, lang);
  // The locale for LC_CTYPE alone, as setlocale(LC_CTYPE, name) would take it, without
  // touching the process's own.
  const locale_t locale = newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(0));
  if (locale == static_cast<locale_t>(0)) return locale_charset(lc_all, lc_ctype, lang);  // not installed
  const char* set = nl_langinfo_l(CODESET, locale);
  // Copied into a string because `set` may not outlive the locale freed next.
  std::string charset = set && *set && !same_letters(set, "UTF-8") ? set : "";
  freelocale(locale);
  return charset;
}

}  // namespace zb
