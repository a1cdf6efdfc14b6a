#include "host/common/charset.h"

#include <string_view>

namespace zb {

namespace {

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
  set = set.substr(0, set.find('@'));
  if (set.empty() || same_letters(set, "UTF-8") || same_letters(set, "UTF8")) return {};
  return std::string(set);
}

}  // namespace zb
