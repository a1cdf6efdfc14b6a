#include "host/files/host_names.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "console/names.h"
#include "console/cp437.h"

namespace zb {

namespace {

// Each byte's host form: its bytes (itself below 128, its character's UTF-8 above) in
// the low four bytes, their count in the top byte, and a mark between on a separator.
// Four bytes are always written, whatever the count: a byte costs a load and a store.
constexpr std::uint64_t separator_mark = std::uint64_t{1} << 40;
constexpr int count_shift = 56;

const std::array<std::uint64_t, 256> host_forms = [] {
  std::array<std::uint64_t, 256> forms{};
  for (int b = 0; b < 256; ++b) {
    char bytes[4] = {static_cast<char>(b)};
    const auto count = b < 0x80 ? 1 : put_utf8(cp437_to_unicode[b], bytes) - bytes;
    std::uint32_t low = 0;
    std::memcpy(&low, bytes, sizeof low);
    const bool separator = is_separator(static_cast<char>(b));
    forms[static_cast<std::size_t>(b)] =
        static_cast<std::uint64_t>(count) << count_shift | (separator ? separator_mark : 0) | low;
  }
  return forms;
}();

std::string_view without_trailing_blanks(std::string_view part) {
  while (!part.empty() && part.back() == ' ') part.remove_suffix(1);
  return part;
}

// `part` in host form at `out`; the end of what it wrote. The marks of its bytes are
// gathered in `marks`.
char* put_host_form(std::string_view part, char* out, std::uint64_t& marks) {
  for (const char c : part) {
    const std::uint64_t form = host_forms[static_cast<unsigned char>(c)];
    marks |= form;
    const auto bytes = static_cast<std::uint32_t>(form);
    std::memcpy(out, &bytes, sizeof bytes);
    out += form >> count_shift;
  }
  return out;
}

}  // namespace

std::size_t host_component(std::string_view dos, char* const out) {
  const std::size_t stop = dos.find('.');
  const std::string_view name = without_trailing_blanks(dos.substr(0, stop));
  const std::string_view extension =
      stop == std::string_view::npos ? std::string_view() : without_trailing_blanks(dos.substr(stop + 1));
  std::uint64_t marks = 0;
  char* end = put_host_form(name, out, marks);
  // The full stop only before an extension that keeps a character.
  if (!extension.empty()) {
    *end++ = '.';
    end = put_host_form(extension, end, marks);
  }
  // Every byte but the full stop and blanks has been written: any separator with them.
  if (marks & separator_mark) return not_a_component;
  if (name.empty()) return 0;  // nothing of the name part is left
  return static_cast<std::size_t>(end - out);
}

std::string host_component(std::string_view dos) {
  std::string host(host_component_room(dos.size()), '\0');
  const std::size_t length = host_component(dos, host.data());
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
