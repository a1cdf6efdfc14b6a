#include "host/files/host_names.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "console/names.h"
#include "console/cp437.h"

namespace zb {

namespace {

// ASCII without blanks, looked at eight bytes at a time.
bool plain_ascii(std::string_view text) {
  constexpr std::uint64_t ones = 0x0101010101010101;
  constexpr std::uint64_t highs = 0x8080808080808080;
  constexpr std::uint64_t blanks = 0x2020202020202020;
  std::uint64_t seen = 0;
  std::size_t i = 0;
  for (; i + sizeof seen <= text.size(); i += sizeof seen) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, sizeof word);
    const std::uint64_t blank_bytes = word ^ blanks;  // a blank becomes a zero byte
    seen |= word | ((blank_bytes - ones) & ~blank_bytes);
  }
  for (; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == ' ') return false;
    seen |= c;
  }
  return (seen & highs) == 0;
}

// A name part or extension in UTF-8; plain ASCII, the usual case, is its own.
void append_name(std::string& out, std::string_view text) {
  if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    out.append(text);
  } else {
    out += cp437_name_to_utf8(text);
  }
}

}  // namespace

std::string host_component(std::string_view dos) {
  // ASCII without blanks, the usual case: trimming leaves it as it is, and it is its own
  // UTF-8, so the host name is the name itself, less a bare trailing full stop.
  if (plain_ascii(dos)) {
    const std::size_t first_stop = dos.find('.');
    if (dos.empty() || first_stop == 0) return {};
    if (first_stop == dos.size() - 1) return std::string(dos.substr(0, first_stop));
    return std::string(dos);
  }
  const std::size_t stop = dos.find('.');
  std::string_view name = dos.substr(0, stop);
  std::string_view extension = stop == std::string_view::npos ? std::string_view() : dos.substr(stop + 1);
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  while (!extension.empty() && extension.back() == ' ') extension.remove_suffix(1);
  if (name.empty()) return {};
  std::string host;
  host.reserve(name.size() + 1 + extension.size());
  append_name(host, name);
  if (!extension.empty()) {
    host += '.';
    append_name(host, extension);
  }
  return host;
}

std::string dos_text(std::string_view host) {
  std::string out;
  for (std::size_t i = 0; i < host.size();) {
    const Cp437Step step = cp437_step(host.substr(i));
    if (static_cast<unsigned char>(host[i]) < 0x80) {
      out += host[i] == '/' ? '\\' : capital(host[i]);
    } else if (step.byte >= 0x80) {
      out += static_cast<char>(step.byte);
    } else {
      out.append(host.substr(i, step.length));
    }
    i += step.length;
  }
  return out;
}

}  // namespace zb
