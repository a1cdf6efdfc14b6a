/*
 * Converts names both ways between DOS and the Linux host: a table built once gives every DOS
 * byte's host form for the component writer, while dos_text walks UTF-8 the other way.
 */
#include "host/files/host_names.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "console/names.h"
#include "console/cp437.h"
#include "host/files/name_words.h"

namespace zb {

const std::array<std::uint64_t, 256> host_forms::table = [] {
  std::array<std::uint64_t, 256> forms{};
  for (int b = 0; b < 256; ++b) {
    char bytes[4] = {static_cast<char>(b)};
    const auto count = b < 0x80 ? 1 : put_utf8(cp437_to_unicode[b], bytes) - bytes;
    std::uint32_t low = 0;
    // Bytes past the count stay zero from the initialiser, so the low half holds nothing stray; a
    // blank becomes 0x0100020000000020: count 1, blank mark, byte 0x20.
    std::memcpy(&low, bytes, sizeof low);
    const char c = static_cast<char>(b);
    const std::uint64_t marks = (is_separator(c) ? host_forms::separator_mark : 0) |
                                (c == ' ' ? host_forms::blank_mark : 0) | (c == '.' ? host_forms::stop_mark : 0);
    forms[static_cast<std::size_t>(b)] = static_cast<std::uint64_t>(count) << host_forms::count_shift | marks | low;
  }
  return forms;
}();

std::size_t host_component(std::string_view dos, char* out) { return put_host_component(dos, out); }

std::string host_component(std::string_view dos) {
  std::string host(host_component_room(dos.size()), '\0');
  const std::size_t length = host_component(dos, host.data());
  // Cuts off the spare room; not_a_component is the largest size_t, so passing it to resize would
  // throw.
  host.resize(length == not_a_component ? 0 : length);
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
