#pragma once
// The program's lines on standard error: one form ("zerobyte: ..."), one escaper.

#include <string>
#include <string_view>

#include "host/common/sys_calls.h"

namespace zb {

/// What the reader of the messages takes their bytes as.
enum class MessageText {
  /// UTF-8, the locale's character set.
  utf8,
  /// Any other set, or one not known: printable ASCII is all that surely shows as
  /// itself (in the 8-bit sets a byte from 80h to 9Fh is a C1 control, 9Bh a CSI).
  ascii,
};

/// The messages' text for the locale's character set `charset` (empty for UTF-8).
MessageText message_text_of(const std::string& charset);

/// The form every message on standard error takes from now on: set once at start, from
/// the locale's character set as the settings read it, before the first message; UTF-8
/// until then.
void set_message_text(MessageText form);

/// `text` safe to write to a terminal or a log. In UTF-8: every C0 control byte, DEL,
/// every C1 control character (U+0080 to U+009F) and every byte that is not part of
/// valid UTF-8 is written as \xNN, each of its bytes; everything else stays as it is.
/// In ASCII: every byte that is not printable ASCII is written as \xNN.
std::string escaped(std::string_view text, MessageText form);

/// A DOS name (code page 437 bytes) as a message shows it: the characters above 127 in
/// their UTF-8 form, as the name stands on the Linux file system, then escaped.
std::string shown_name(std::string_view dos_name, MessageText form);

/// Writes "zerobyte: " + escaped(text) + a line feed to `fd` (standard error), in the
/// form of the locale. A message that cannot be written is lost; nothing else happens.
void write_message(std::string_view text, int fd = 2, SysCalls& sys = system_calls());

}  // namespace zb
