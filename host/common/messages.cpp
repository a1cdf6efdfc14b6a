/*
 * Turns text into a form fit for a terminal and writes it as one prefixed line. Both write_message
 * and shown_name go through escaped; write_message takes its form from a variable shared by the
 * whole process, shown_name from its caller.
 */
#include "host/common/messages.h"

#include <cstdio>

#include "console/cp437.h"

namespace zb {

namespace {

void append_escape(unsigned char byte, std::string& out) {
  char hex[5];
  std::snprintf(hex, sizeof hex, "\\x%02X", byte);
  out += hex;
}

}  // namespace

MessageText message_text_of(const std::string& charset) {
  return charset.empty() ? MessageText::utf8 : MessageText::ascii;
}

namespace {
MessageText messages_form = MessageText::utf8;
}  // namespace

void set_message_text(MessageText form) { messages_form = form; }

std::string escaped(std::string_view text, MessageText form) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80 || form == MessageText::ascii) {
      if (c < 0x20 || c >= 0x7F) {
        append_escape(c, out);
      } else {
        out += static_cast<char>(c);
      }
      ++i;
      continue;
    }
    const auto u = decode_utf8(text.substr(i));
    // A zero length must count as a failure too: i would not move and the loop would never end.
    if (!u || u->length == 0) {
      append_escape(c, out);  // not UTF-8, or cut off at the end
      ++i;
      continue;
    }
    // U+009B, for example, is C2 9B in UTF-8 and comes out as \xC2\x9B.
    const bool c1 = u->code >= 0x80 && u->code <= 0x9F;
    for (std::size_t k = 0; k < u->length; ++k) {
      if (c1) {
        append_escape(static_cast<unsigned char>(text[i + k]), out);
      } else {
        out += text[i + k];
      }
    }
    i += u->length;
  }
  return out;
}

std::string shown_name(std::string_view dos_name, MessageText form) {
  return escaped(cp437_name_to_utf8(dos_name), form);
}

void write_message(std::string_view text, int fd, SysCalls& sys) {
  // Only the text is escaped, so a line feed inside it becomes \x0A and the message stays on one
  // line.
  const std::string line = "zerobyte: " + escaped(text, messages_form) + "\n";
  write_all(sys, fd, line.data(), line.size());  // a line that cannot be written is lost
}

}  // namespace zb
