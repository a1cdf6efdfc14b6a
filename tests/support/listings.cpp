/*
 * Writes DIR listings as text from bare names, reads stored ones back byte for byte, and swaps
 * their line ends. The builders stack: dir_line lays out the columns, and the others add CR LF.
 */
#include "support/listings.h"

#include <fstream>
#include <sstream>

namespace zb::test {

std::string dir_line(std::string_view name, std::string_view ext) {
  std::string line(name.substr(0, 8));
  line.resize(8, ' ');
  line += ' ';
  std::string e(ext.substr(0, 3));
  e.resize(3, ' ');
  line += e;
  line += "     1234 01-02-94  12:00p";
  return line;
}

std::string listing_line(std::string_view name, std::string_view ext) { return dir_line(name, ext) + "\r\n"; }

std::string listing(std::initializer_list<std::string> lines) {
  std::string s;
  for (const auto& l : lines) s += l + "\r\n";
  return s;
}

std::string listing_of(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& n : names) {
    const std::size_t dot = n.find('.');
    // The first full stop splits the name: "A.B.C" gives "A" and "B.C". Without one, substr(0,
    // npos) takes the whole name.
    text += listing_line(n.substr(0, dot), dot == std::string::npos ? "" : n.substr(dot + 1));
  }
  return text;
}

std::string listing_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string other_line_ends(const std::string& text) {
  std::string out;
  // A single CR LF anywhere decides the direction for the whole text; then each CR is dropped,
  // lone ones too.
  const bool crlf = text.find("\r\n") != std::string::npos;
  for (char c : text) {
    if (crlf && c == '\r') continue;
    if (!crlf && c == '\n') out += '\r';
    out += c;
  }
  return out;
}

}  // namespace zb::test
