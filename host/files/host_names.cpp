#include "host/files/host_names.h"

#include <memory>

#include "console/names.h"
#include "console/cp437.h"

namespace zb {

namespace {
// The longest DOS component written on the stack: 8.3 and more.
constexpr std::size_t stack_component = 16;
}  // namespace

std::string host_component(std::string_view dos) {
  // Written through a pointer into a room of its own, on the stack for any name of the
  // 8.3 form: each byte takes at most three in UTF-8.
  char stack_room[max_cp437_utf8 * stack_component];
  std::unique_ptr<char[]> heap_room;
  if (dos.size() > stack_component) heap_room.reset(new char[max_cp437_utf8 * dos.size()]);
  char* const out = heap_room ? heap_room.get() : stack_room;
  std::size_t n = 0;
  // The host name up to its last character that is no trailing blank of its part.
  std::size_t kept = 0;
  auto put = [&](std::string_view part) {
    for (const char c : part) {
      const auto b = static_cast<unsigned char>(c);
      if (b >= 0x80) {
        n = static_cast<std::size_t>(put_utf8(cp437_to_unicode[b], out + n) - out);
        kept = n;
      } else {
        out[n++] = c;
        if (c != ' ') kept = n;
      }
    }
  };
  const std::size_t stop = dos.find('.');
  put(dos.substr(0, stop));
  if (kept == 0) return {};  // nothing of the name part is left
  if (stop != std::string_view::npos) {
    n = kept;
    out[n++] = '.';  // kept once the extension has a character
    put(dos.substr(stop + 1));
  }
  return std::string(out, kept);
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
