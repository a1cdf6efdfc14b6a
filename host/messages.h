#pragma once
// The program's lines on standard error: one form ("zerobyte: ..."), one escaper.

#include <string>
#include <string_view>

#include "host/sys_calls.h"

namespace zb {

/// `text` safe to write to a terminal or a log: every C0 control byte, DEL, every C1
/// control character (U+0080 to U+009F) and every byte that is not part of valid UTF-8
/// is written as \xNN, each of its bytes; everything else stays as it is.
std::string escaped(std::string_view text);

/// A DOS name (code page 437 bytes) as a message shows it: the characters above 127 in
/// their UTF-8 form, as the name stands on the Linux file system, then escaped.
std::string shown_name(std::string_view dos_name);

/// Writes "zerobyte: " + escaped(text) + a line feed to `fd` (standard error). A
/// message that cannot be written is lost; nothing else happens.
void write_message(std::string_view text, int fd = 2, SysCalls& sys = system_calls());

}  // namespace zb
