#include "console/failure.h"

#include <cstdio>

namespace zb {

CodeSite CodeSite::of(const SourceLocation& where) {
  // FNV-1a of the file's base name: stable across build directories.
  std::string_view file = where.file_name();
  if (auto slash = file.find_last_of('/'); slash != std::string_view::npos) file.remove_prefix(slash + 1);
  std::uint32_t hash = 2166136261u;
  for (unsigned char c : file) hash = (hash ^ c) * 16777619u;
  // The hash's high half is folded into its low one (0x12345678 gives 0x444C); a line above 65535
  // wraps.
  return CodeSite{static_cast<std::uint16_t>(hash ^ (hash >> 16)),
                  static_cast<std::uint16_t>(where.line())};
}

std::string CodeSite::text() const {
  // Four digits, a colon, four digits and the closing nul fill it exactly.
  char buf[10];
  std::snprintf(buf, sizeof buf, "%04X:%04X", segment, offset);
  return buf;
}

void raise_failure(Failure failure, SourceLocation where) {
  throw RaisedFailure{failure, CodeSite::of(where), {}};
}

void raise_failure(const CausedFailure& failure, SourceLocation where) {
  throw RaisedFailure{failure.failure, CodeSite::of(where), failure.cause};
}

std::string untrapped_failure_text(const RaisedFailure& raised) {
  return std::string(raised.failure.message) + " in line 0 of module ZEROBYTE at address " +
         raised.site.text();
}

void ErrorTrap::run(const std::function<void()>& body,
                    const std::function<void(const RaisedFailure&)>& untrapped) {
  try {
    body();
    return;
  } catch (const RaisedFailure& raised) {
    if (!armed() || handling_) {
      untrapped(raised);
      return;
    }
    handling_ = true;
    trapped_failure_ = raised.failure;
    trapped_cause_ = raised.cause;
  }
  // The target runs outside the catch block, so a failure it raises unwinds cleanly.
  try {
    target_();
  } catch (const RaisedFailure& raised) {
    untrapped(raised);
  }
}

}  // namespace zb
