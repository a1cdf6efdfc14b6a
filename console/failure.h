#pragma once
// Numbered failures and the error trap. No service operation returns an error code:
// each one that fails calls raise_failure, which unwinds to the trap.

#include <cstdint>
#include <functional>
#include <source_location>
#include <string>

namespace zb {

/// The failure numbers of the system. Each has a fixed message (failure_message).
namespace failure {
inline constexpr int illegal_function_call = 5;
inline constexpr int overflow = 6;
inline constexpr int out_of_memory = 7;
inline constexpr int out_of_string_space = 14;
inline constexpr int device_timeout = 24;
inline constexpr int device_fault = 25;
inline constexpr int out_of_paper = 27;
inline constexpr int bad_file_name_or_number = 52;
inline constexpr int file_not_found = 53;
inline constexpr int bad_file_mode = 54;
inline constexpr int file_already_open = 55;
inline constexpr int device_io_error = 57;
inline constexpr int input_past_end = 62;
inline constexpr int bad_file_name = 64;
inline constexpr int too_many_files = 67;
inline constexpr int device_unavailable = 68;
inline constexpr int permission_denied = 70;
inline constexpr int disk_not_ready = 71;
inline constexpr int disk_media_error = 72;
inline constexpr int path_file_access_error = 75;
inline constexpr int path_not_found = 76;
}  // namespace failure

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

/// The fixed message of failure `number`; "Unprintable error" for a number without one.
const char* failure_message(int number);

/// The place in the program that raised a failure, shown as two groups of four
/// upper-case hexadecimal digits ("1F3A:00C2"): a hash of the source file and the line.
struct CodeSite {
  std::uint16_t segment = 0;
  std::uint16_t offset = 0;
  static CodeSite of(const SourceLocation& where);
  std::string text() const;
};

/// A raised failure travelling to the error trap. Only raise_failure throws it.
struct Failure {
  int number = 0;
  CodeSite site;
};

/// Abandons the calling operation (and every caller up to the trap) with failure `number`.
[[noreturn]] void raise_failure(int number,
                                SourceLocation where = SourceLocation::current());

/// The report of a failure the trap does not take, without its surrounding CR LFs:
/// "<message> in line 0 of module ZEROBYTE at address XXXX:XXXX".
std::string untrapped_failure_text(const Failure& failure);

/// The error trap: one per program. The first failure after arming goes to the target;
/// a failure before arming, or any failure once the trap has been taken, goes to the
/// untrapped handler, which must not return (it ends the program).
class ErrorTrap {
 public:
  void arm(std::function<void()> target) { target_ = std::move(target); }
  bool armed() const { return static_cast<bool>(target_); }
  /// Set when the trap has taken a failure; never cleared.
  bool handling_failure() const { return handling_; }
  /// The number of the last failure raised; 0 until one is, and after a normal end.
  int error_number() const { return error_number_; }
  void clear_error_number() { error_number_ = 0; }

  /// Runs `body`. A failure it raises goes to the target (first one, trap armed) or to
  /// `untrapped`. A failure raised by the target itself goes to `untrapped`.
  void run(const std::function<void()>& body,
           const std::function<void(const Failure&)>& untrapped);

 private:
  std::function<void()> target_;
  bool handling_ = false;
  int error_number_ = 0;
};

}  // namespace zb
