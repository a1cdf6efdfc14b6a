#include "host/host_names.h"

#include "console/names.h"
#include "console/cp437.h"

namespace zb {

namespace {

// The room `host` needs for a name that goes on in UTF-8 from `n` with `left` bytes of
// its DOS form, each of which may take three: out of line, as few names need it.
[[gnu::noinline, gnu::cold]] char* room_for_utf8(std::string& host, std::size_t n, std::size_t left) {
  if (host.size() < n + max_cp437_utf8 * left) host.resize(n + max_cp437_utf8 * left);
  return host.data();
}

}  // namespace

std::string host_component(std::string_view dos) {
  // Written through a pointer: the usual ASCII name is as long as it is.
  std::string host(dos.size(), '\0');
  char* out = host.data();
  const char* const in = dos.data();
  const std::size_t size = dos.size();
  std::size_t n = 0;
  // The host name up to its last character that is no trailing blank of its part.
  std::size_t kept = 0;
  bool extension = false;
  for (std::size_t i = 0; i < size; ++i) {
    const char c = in[i];
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x80) [[unlikely]] {
      // Two or three bytes in UTF-8.
      out = room_for_utf8(host, n, size - i);
      n = static_cast<std::size_t>(put_utf8(cp437_to_unicode[b], out + n) - out);
      kept = n;
    } else if (c == '.' && !extension) {
      if (kept == 0) break;  // nothing of the name part is left
      n = kept;
      out[n++] = '.';  // kept once the extension has a character
      extension = true;
    } else {
      out[n++] = c;
      if (c != ' ') kept = n;
    }
  }
  host.resize(kept);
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
