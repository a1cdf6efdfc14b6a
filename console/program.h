#pragma once
// Start and end of the program: the console tests, end_program with its end prompt,
// the texts of the end on standard output, and the untrapped failure report.

#include <functional>
#include <string_view>

#include "console/failure.h"

namespace zb {

class TextScreen;
class Files;
class Tones;
class KeySource;
class Clock;

/// How the program ends: its work done, or broken off by the operator (`aborted`, the
/// session's abort; `on_break`, a break at the prompt), or after a failure.
enum class EndKind { normal, aborted, on_break, on_failure };

/// The exit statuses: a failure, and a run broken off by the operator, which looks
/// complete to its caller and is not.
inline constexpr int failed_status = 1;
inline constexpr int broken_off_status = 3;

/// Thrown by end_program; the program's entry returns `status` as the exit status.
struct ProgramEnd {
  int status = 0;
};

/// Where the plain texts of the end go (standard output).
class PlainOutput {
 public:
  virtual ~PlainOutput() = default;
  /// The program's own text, as it is.
  virtual void write(std::string_view text) = 0;
  /// Text the operator typed (code page 437), as the host spells it, made safe for
  /// whatever reads it: no byte of it may drive a terminal.
  virtual void write_typed(std::string_view text) = 0;
};

class Program {
 public:
  struct Streams {
    bool input_is_console = false;   // standard input is the screen's terminal
    bool output_is_console = false;  // standard output is the screen's terminal
  };
  Program(ErrorTrap& trap, TextScreen& screen, Files& files, Tones& tones, KeySource& keys,
          PlainOutput& out, Clock& clock, Streams streams);

  /// Closes all files, stops the tones, shows the end prompt after a break or an
  /// untrapped failure on the console, shows the cursor and ends (throws ProgramEnd).
  /// Exit status 1 when the run went through the failure sequence or an untrapped
  /// failure, else 3 when it was broken off (`aborted`, `on_break`), else 0.
  [[noreturn]] void end_program(EndKind kind);
  /// CR LF, the report line, CR LF on standard output; then end_program(on_failure).
  [[noreturn]] void report_untrapped_failure(const RaisedFailure& raised);
  /// Writes texts of the end to standard output as plain characters.
  void write_stdout(std::string_view text);
  /// Writes the text the operator typed to standard output when it is not the console.
  void write_typed_stdout(std::string_view text);

  const Streams& streams() const { return streams_; }

  /// Runs `session` under the error trap until the program ends; returns the exit status.
  int run(const std::function<void()>& session);

 private:
  ErrorTrap& trap_;
  TextScreen& screen_;
  Files& files_;
  Tones& tones_;
  KeySource& keys_;
  PlainOutput& out_;
  Clock& clock_;
  Streams streams_;
};

}  // namespace zb
