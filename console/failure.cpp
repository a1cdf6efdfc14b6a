#include "console/failure.h"

#include <cstdio>
#include <string_view>

namespace zb {

const char* failure_message(int number) {
  switch (number) {
    case failure::illegal_function_call: return "Illegal function call";
    case failure::overflow: return "Overflow";
    case failure::out_of_memory: return "Out of memory";
    case failure::out_of_string_space: return "Out of string space";
    case failure::device_timeout: return "Device timeout";
    case failure::device_fault: return "Device fault";
    case failure::out_of_paper: return "Out of paper";
    case failure::bad_file_name_or_number: return "Bad file name or number";
    case failure::file_not_found: return "File not found";
    case failure::bad_file_mode: return "Bad file mode";
    case failure::file_already_open: return "File already open";
    case failure::device_io_error: return "Device I/O error";
    case failure::input_past_end: return "Input past end of file";
    case failure::bad_file_name: return "Bad file name";
    case failure::too_many_files: return "Too many files";
    case failure::device_unavailable: return "Device unavailable";
    case failure::permission_denied: return "Permission denied";
    case failure::disk_not_ready: return "Disk not ready";
    case failure::disk_media_error: return "Disk-media error";
    case failure::path_file_access_error: return "Path/File access error";
    case failure::path_not_found: return "Path not found";
    default: return "Unprintable error";
  }
}

CodeSite CodeSite::of(const SourceLocation& where) {
  // FNV-1a of the file's base name: stable across build directories.
  std::string_view file = where.file_name();
  if (auto slash = file.find_last_of('/'); slash != std::string_view::npos) file.remove_prefix(slash + 1);
  std::uint32_t hash = 2166136261u;
  for (unsigned char c : file) hash = (hash ^ c) * 16777619u;
  return CodeSite{static_cast<std::uint16_t>(hash ^ (hash >> 16)),
                  static_cast<std::uint16_t>(where.line())};
}

std::string CodeSite::text() const {
  char buf[10];
  std::snprintf(buf, sizeof buf, "%04X:%04X", segment, offset);
  return buf;
}

void raise_failure(int number, SourceLocation where) {
  throw Failure{number, CodeSite::of(where)};
}

std::string untrapped_failure_text(const Failure& failure) {
  return std::string(failure_message(failure.number)) + " in line 0 of module ZEROBYTE at address " +
         failure.site.text();
}

void ErrorTrap::run(const std::function<void()>& body,
                    const std::function<void(const Failure&)>& untrapped) {
  try {
    body();
    return;
  } catch (const Failure& f) {
    error_number_ = f.number;
    if (!armed() || handling_) {
      untrapped(f);
      return;
    }
    handling_ = true;
  }
  // The target runs outside the catch block, so a failure it raises unwinds cleanly.
  try {
    target_();
  } catch (const Failure& f) {
    error_number_ = f.number;
    untrapped(f);
  }
}

}  // namespace zb
