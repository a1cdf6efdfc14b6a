#include "host/files/host_names.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "console/names.h"
#include "console/cp437.h"

namespace zb {

namespace {

// Each byte's host form: its bytes (itself below 128, its character's UTF-8 above) in
// the low four bytes, their count above. Four bytes are always written, whatever the
// count: a byte costs one load and one store.
const std::array<std::uint64_t, 256> host_forms = [] {
  std::array<std::uint64_t, 256> forms{};
  for (int b = 0; b < 256; ++b) {
    char bytes[4] = {static_cast<char>(b)};
    const auto count = b < 0x80 ? 1 : put_utf8(cp437_to_unicode[b], bytes) - bytes;
    std::uint32_t low = 0;
    std::memcpy(&low, bytes, sizeof low);
    forms[static_cast<std::size_t>(b)] = static_cast<std::uint64_t>(count) << 32 | low;
  }
  return forms;
}();

// `part` in host form at `out`; the end of what it wrote.
char* put_host_form(std::string_view part, char* out) {
  for (const char c : part) {
    const std::uint64_t form = host_forms[static_cast<unsigned char>(c)];
    const auto low = static_cast<std::uint32_t>(form);
    std::memcpy(out, &low, sizeof low);
    out += form >> 32;
  }
  return out;
}

std::string_view without_trailing_blanks(std::string_view part) {
  while (!part.empty() && part.back() == ' ') part.remove_suffix(1);
  return part;
}

}  // namespace

std::size_t host_component(std::string_view dos, char* const out) {
  const std::size_t stop = dos.find('.');
  const std::string_view name = without_trailing_blanks(dos.substr(0, stop));
  if (name.empty()) return 0;  // nothing of the name part is left
  char* end = put_host_form(name, out);
  if (stop != std::string_view::npos) {
    // The full stop only before an extension that keeps a character.
    const std::string_view extension = without_trailing_blanks(dos.substr(stop + 1));
    if (!extension.empty()) {
      *end++ = '.';
      end = put_host_form(extension, end);
    }
  }
  return static_cast<std::size_t>(end - out);
}

std::string host_component(std::string_view dos) {
  std::string host(host_component_room(dos.size()), '\0');
  host.resize(host_component(dos, host.data()));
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
