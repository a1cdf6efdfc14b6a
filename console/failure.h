#pragma once
// Numbered failures and the error trap. No service operation returns an error code:
// each one that fails calls raise_failure, which unwinds to the trap.

#include <cstdint>
#include <functional>
#include <source_location>
#include <string>
#include <string_view>

namespace zb {

/// A failure of the system: its number and its fixed message.
struct Failure {
  int number = 0;
  std::string_view message;
  constexpr bool operator==(const Failure&) const = default;
};

/// The failures of the system, each with the message the untrapped report shows.
namespace failure {
/// No failure: what the trap holds until it takes one.
inline constexpr Failure none{0, ""};
inline constexpr Failure illegal_function_call{5, "Illegal function call"};
inline constexpr Failure overflow{6, "Overflow"};
inline constexpr Failure out_of_memory{7, "Out of memory"};
inline constexpr Failure out_of_string_space{14, "Out of string space"};
inline constexpr Failure device_timeout{24, "Device timeout"};
inline constexpr Failure device_fault{25, "Device fault"};
inline constexpr Failure out_of_paper{27, "Out of paper"};
inline constexpr Failure bad_file_name_or_number{52, "Bad file name or number"};
inline constexpr Failure file_not_found{53, "File not found"};
inline constexpr Failure bad_file_mode{54, "Bad file mode"};
inline constexpr Failure file_already_open{55, "File already open"};
inline constexpr Failure device_io_error{57, "Device I/O error"};
inline constexpr Failure input_past_end{62, "Input past end of file"};
inline constexpr Failure bad_file_name{64, "Bad file name"};
inline constexpr Failure too_many_files{67, "Too many files"};
inline constexpr Failure device_unavailable{68, "Device unavailable"};
inline constexpr Failure permission_denied{70, "Permission denied"};
inline constexpr Failure disk_not_ready{71, "Disk not ready"};
inline constexpr Failure disk_media_error{72, "Disk-media error"};
inline constexpr Failure path_file_access_error{75, "Path/File access error"};
inline constexpr Failure path_not_found{76, "Path not found"};
}  // namespace failure

/// A failure with its cause in a few plain words, where the host gave one or the
/// program refused by a rule of its own ("is a directory", "no write permission"): the
/// line on standard error says it beside the failure's message; the screens never do.
/// The cause is a text that lasts as long as the program.
struct CausedFailure {
  Failure failure;
  std::string_view cause;
  constexpr bool operator==(const Failure& f) const { return failure == f; }
};

/// Where a failure was raised. clang 14 with libstdc++ 12 has no std::source_location
/// (it lacks the builtin the header needs), so the sanitizer and fuzz builds use the
/// older builtins, which give the file and line the same way.
#if defined(__cpp_lib_source_location)
using SourceLocation = std::source_location;
#else
struct SourceLocation {
  static constexpr SourceLocation current(const char* file = __builtin_FILE(),
                                          unsigned line = __builtin_LINE()) {
    return SourceLocation{file, line};
  }
  constexpr const char* file_name() const { return file_; }
  constexpr unsigned line() const { return line_; }
  const char* file_ = "";
  unsigned line_ = 0;
};
#endif

/// The place in the program that raised a failure, shown as two groups of four
/// upper-case hexadecimal digits ("1F3A:00C2"): a hash of the source file and the line.
struct CodeSite {
  std::uint16_t segment = 0;
  std::uint16_t offset = 0;
  static CodeSite of(const SourceLocation& where);
  std::string text() const;
};

/// A raised failure travelling to the error trap. Only raise_failure throws it.
struct RaisedFailure {
  Failure failure;
  CodeSite site;
  std::string_view cause = {};  // "" when none was given
};

/// Abandons the calling operation (and every caller up to the trap) with `failure`.
[[noreturn]] void raise_failure(Failure failure, SourceLocation where = SourceLocation::current());
/// The same, with the failure's cause.
[[noreturn]] void raise_failure(const CausedFailure& failure, SourceLocation where = SourceLocation::current());

/// The report of a failure the trap does not take, without its surrounding CR LFs:
/// "<message> in line 0 of module ZEROBYTE at address XXXX:XXXX".
std::string untrapped_failure_text(const RaisedFailure& raised);

/// The error trap: one per program. The first failure after arming goes to the target;
/// a failure before arming, or any failure once the trap has been taken, goes to the
/// untrapped handler, which must not return (it ends the program).
class ErrorTrap {
 public:
  void arm(std::function<void()> target) { target_ = std::move(target); }
  bool armed() const { return static_cast<bool>(target_); }
  /// Set when the trap has taken a failure; never cleared.
  bool handling_failure() const { return handling_; }
  /// The failure the trap took to its target; none while it has taken none.
  Failure trapped_failure() const { return trapped_failure_; }
  /// The cause that came with it; "" when none did.
  std::string_view trapped_cause() const { return trapped_cause_; }

  /// Runs `body`. A failure it raises goes to the target (first one, trap armed) or to
  /// `untrapped`. A failure raised by the target itself goes to `untrapped`.
  void run(const std::function<void()>& body,
           const std::function<void(const RaisedFailure&)>& untrapped);

 private:
  std::function<void()> target_;
  bool handling_ = false;
  Failure trapped_failure_ = failure::none;
  std::string_view trapped_cause_;
};

}  // namespace zb
