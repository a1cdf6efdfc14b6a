// The listing line reader over a real file holding any bytes. Reading lines while
// at_end is false gives back the input up to its first 1Ah: each line is the next bytes
// of the input less their NULs, followed by its end (CR, CR LF, or the end of the data);
// a CR stays inside a line only straight after an LF; at_end turns true exactly when
// the input up to the 1Ah is used up. The file is read across its 512-byte blocks.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "console/failure.h"
#include "console/files.h"
#include "host/drive_map.h"
#include "host/host_fs.h"
#include "fuzz/check.h"

namespace {

// One directory for the whole run, on a memory file system where there is one.
struct ScratchDir {
  std::string path;
  ScratchDir() {
    std::string base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    path = base + "/zerobyte-fuzz-XXXXXX";
    if (!mkdtemp(path.data())) std::abort();
  }
  ~ScratchDir() {
    unlink((path + "/LISTING").c_str());
    rmdir(path.c_str());
  }
};

const std::string& directory() {
  static const ScratchDir dir;
  return dir.path;
}

void write_listing(std::string_view bytes) {
  std::string path = directory() + "/LISTING";
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) std::abort();
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) std::abort();
    done += static_cast<std::size_t>(n);
  }
  close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  write_listing(input);

  // What the reader must give back: the bytes before the first 1Ah.
  std::string_view data_part = input.substr(0, input.find('\x1a'));
  const std::size_t n = data_part.size();

  const zb::DriveMap drives("", directory());
  zb::HostFs host(drives);
  zb::Files files(drives, host);
  const zb::Channel listing{1};
  files.open_input("LISTING", listing);
  std::size_t at = 0;  // how much of the data the lines so far account for
  int lines = 0;
  for (;;) {
    bool end = files.at_end(listing);
    FUZZ_CHECK(end == (at == n), "at_end is %d after %zu of %zu bytes (line %d)", end, at, n,
               lines);
    if (end) break;
    std::string line;
    try {
      files.read_text_line(listing, line);
    } catch (const zb::RaisedFailure& raised) {
      FUZZ_CHECK(raised.failure == zb::failure::illegal_function_call &&
                     n - at > zb::Files::max_line_length,
                 "line %d failed with %d", lines + 1, raised.failure.number);
      break;  // a line too long to read: the rest is not checked
    }
    ++lines;
    // The line's bytes are the next bytes of the data, NULs left out.
    for (std::size_t i = 0; i < line.size(); ++i) {
      while (at < n && data_part[at] == '\0') ++at;
      FUZZ_CHECK(at < n && data_part[at] == line[i],
                 "line %d (%zu bytes) differs from the data at its byte %zu (data byte %zu)",
                 lines, line.size(), i, at);
      FUZZ_CHECK(line[i] != '\r' || (i > 0 && line[i - 1] == '\n'),
                 "line %d holds a CR at %zu that does not follow an LF", lines, i);
      ++at;
    }
    while (at < n && data_part[at] == '\0') ++at;
    if (at == n) continue;
    // Then its end: a CR, with the LF straight after it if there is one.
    FUZZ_CHECK(data_part[at] == '\r' && (line.empty() || line.back() != '\n'),
               "line %d ends at data byte %zu without a CR that ends it", lines, at);
    ++at;
    if (at < n && data_part[at] == '\n') ++at;
  }
  files.close_file(listing);
  return 0;
}
