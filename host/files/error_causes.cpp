// The causes of the file layer's failures in Linux words, for the line on standard error.
#include <string.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#include "host/files/host_errors.h"

namespace zb {

namespace {

// The steps a cause is said at, as bits.
constexpr unsigned bit(FileStep step) { return 1u << static_cast<unsigned>(step); }
constexpr unsigned on_the_way = bit(FileStep::path_read) | bit(FileStep::path_write);
constexpr unsigned writing = bit(FileStep::open_write) | bit(FileStep::create);
constexpr unsigned reading = bit(FileStep::open_read);

// Where the system's own words would mislead: a refusal by the program's rule, or an
// errno the program makes itself for what it will not open.
struct OwnCause {
  int error;
  unsigned steps;
  std::string_view cause;
};

constexpr unsigned every_step = ~0u;

constexpr OwnCause own_causes[] = {
    // "File not found" says it all.
    {ENOENT, every_step, ""},
    // Every open on the entries' way refuses to follow a link.
    {ELOOP, on_the_way | writing, "a symbolic link"},
    {EXDEV, on_the_way | writing, "leads out of the working directory"},
    {EACCES, on_the_way, "no search permission"},
    {EACCES, writing, "no write permission"},
    {EACCES, reading, "no read permission"},
    // A device node, a FIFO or a socket is never opened for writing.
    {ENXIO, writing, "not a regular file"},
    // An open that does not block finds a lease held by another program.
    {EAGAIN, writing | reading, "leased by another program"},
};

// Linux's errno values lie below this.
constexpr int described_errors = 200;

}  // namespace

std::string_view error_cause(FileStep step, int error) {
  for (const OwnCause& own : own_causes) {
    if (own.error == error && (own.steps & bit(step))) return own.cause;
  }
  // The system's description, begun in lower case as it stands inside the line; made
  // once for every errno, so that each cause lasts as long as the program.
  static const std::vector<std::string> described = [] {
    std::vector<std::string> texts(described_errors);
    for (int e = 1; e < described_errors; ++e) {
      const char* text = strerrordesc_np(e);
      if (!text) continue;
      texts[e] = text;
      if (texts[e][0] >= 'A' && texts[e][0] <= 'Z') texts[e][0] = static_cast<char>(texts[e][0] - 'A' + 'a');
    }
    return texts;
  }();
  if (error <= 0 || error >= described_errors) return {};
  return described[error];
}

}  // namespace zb
