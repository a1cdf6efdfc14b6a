/*
 * Builds control sequences with parameters and finds where a run of output can be cut. The search
 * walks from the first byte, since a byte in the middle does not show which sequence it belongs
 * to.
 */
#include "host/terminal/terminal_protocol.h"

#include <algorithm>

namespace zb {

std::string esc::csi(const std::string& params, char final) { return "\x1b[" + params + final; }

std::string esc::cursor_position(int row, int col) {
  if (col == 1) return csi(row == 1 ? "" : std::to_string(row), 'H');
  return csi(std::to_string(row) + ";" + std::to_string(col), 'H');
}

std::size_t sequence_end(std::string_view bytes, std::size_t at) {
  std::size_t i = 0;
  while (i < at && i < bytes.size()) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    std::size_t next = i + 1;
    if (c == 0x1B && next < bytes.size()) {
      const auto second = static_cast<unsigned char>(bytes[next]);
      ++next;
      if (second == '[') {
        // Parameters, intermediates, one final byte.
        while (next < bytes.size() && bytes[next] >= 0x30 && bytes[next] <= 0x3F) ++next;
        while (next < bytes.size() && bytes[next] >= 0x20 && bytes[next] <= 0x2F) ++next;
        ++next;
      } else if (second >= 0x20 && second <= 0x2F) {
        ++next;  // a character set's designation: ESC ( B
      }
    } else if (c >= 0xC0) {
      next = i + (c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2);
    }
    // With ESC [2K and `at` 2, i goes from 0 straight to 4, the answer.
    i = next;
  }
  // A sequence cut short can put i past the last byte.
  return std::min(std::max(i, at), bytes.size());
}

}  // namespace zb
