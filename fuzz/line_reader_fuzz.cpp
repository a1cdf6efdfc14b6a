// The listing line reader over a real file holding any bytes, against the line rules
// applied one byte at a time. Reading lines while at_end is false gives back the input
// up to its first 1Ah, less a UTF-8 byte order mark at its start: each line is the next
// bytes of the input less their NULs, ended by a CR (with the LF after it), by a LF
// that no CR follows, or by the end of the data; the pair LF CR stays inside a line. A
// line comes either as its bytes or, when they are UTF-8 text, as the code page 437
// characters whose UTF-8 form they are; when column 9 of such a line is a blank by its
// bytes only, its name field (columns 1 to 9 by bytes) and the rest are each those
// characters, padded with blanks to the columns their bytes took. at_end turns true exactly when the data is used
// up. The file is read across its 512-byte blocks.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>
#include <algorithm>

#include "console/cp437.h"
#include "console/failure.h"
#include "console/files.h"
#include "host/files/drive_map.h"
#include "host/files/host_fs.h"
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

// The scratch directory, held as a run holds its working directory.
zb::WorkingDirectory held_directory() {
  const int fd = open(directory().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) std::abort();
  return zb::WorkingDirectory(fd, directory());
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

// The lines the rules make of `data`, byte by byte.
std::vector<std::string> expected_lines(std::string_view data) {
  std::vector<std::string> lines;
  std::string line;
  bool started = false;  // a byte (NULs too) has been taken since the last line end
  std::size_t i = 0;
  auto skip_nuls = [&] {
    while (i < data.size() && data[i] == '\0') ++i;
  };
  while (i < data.size()) {
    const char b = data[i++];
    started = true;
    if (b == '\0') continue;
    if (b == '\r') {
      skip_nuls();
      if (i < data.size() && data[i] == '\n') ++i;
    } else if (b == '\n') {
      skip_nuls();
      if (i < data.size() && data[i] == '\r') {
        ++i;
        line += "\n\r";
        continue;
      }
    } else {
      line += b;
      continue;
    }
    lines.push_back(line);
    line.clear();
    started = false;
  }
  if (started) lines.push_back(line);
  return lines;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  write_listing(input);

  // What the reader must give back: the bytes before the first 1Ah, less the mark.
  std::string_view data_part = input.substr(0, input.find('\x1a'));
  if (data_part.starts_with("\xEF\xBB\xBF")) data_part.remove_prefix(3);
  const std::vector<std::string> want = expected_lines(data_part);

  // One host for the whole run, as a program has: its directory watch costs the kernel
  // milliseconds to take down, which each input would pay otherwise.
  static const zb::DriveMap drives(std::vector<zb::DriveRoot>{}, held_directory());
  static zb::HostFs host(drives);
  zb::Files files(drives, host);
  const zb::Channel listing{1};
  files.open_input("LISTING", listing);
  // The same lines read as the listing loop reads them, each seen where it lies in the
  // buffer or gathered in one room: they must be the ones read a line at a time below.
  std::vector<std::string> seen;
  bool seen_too_long = false;
  {
    struct Unwatched final : zb::LineWatch {
      bool give_up(bool) override { return false; }
      bool line_at_hand() override { return false; }
    } unwatched;
    const zb::Channel loop{2};
    FUZZ_CHECK(files.open_second_reading(listing, loop), "the listing cannot be read twice");
    std::string room;
    std::string_view line;
    try {
      while (files.read_text_line(loop, room, line, unwatched) == zb::Files::WatchedLine::line) {
        seen.emplace_back(line);
      }
    } catch (const zb::RaisedFailure& raised) {
      FUZZ_CHECK(raised.failure == zb::failure::illegal_function_call, "the loop's read failed with %d",
                 raised.failure.number);
      seen_too_long = true;
    }
    files.close_file(loop);
  }
  std::vector<std::string> read;
  std::size_t lines = 0;
  for (;;) {
    const bool end = files.at_end(listing);
    FUZZ_CHECK(end == (lines == want.size()), "at_end is %d after %zu of %zu lines", end, lines,
               want.size());
    if (end) break;
    std::string line;
    try {
      files.read_text_line(listing, line);
    } catch (const zb::RaisedFailure& raised) {
      FUZZ_CHECK(raised.failure == zb::failure::illegal_function_call &&
                     want[lines].size() > zb::Files::max_line_length,
                 "line %zu failed with %d", lines + 1, raised.failure.number);
      break;  // a line too long to read: the rest is not checked
    }
    const std::string& raw = want[lines];
    ++lines;
    FUZZ_CHECK(raw.size() <= zb::Files::max_line_length, "line %zu of %zu bytes was read", lines,
               raw.size());
    // As it stands, or as UTF-8 text in code page 437: then the line holds characters
    // above ASCII, and their UTF-8 form is the line's bytes.
    const bool as_text = line != raw && zb::cp437_name_to_utf8(line) == raw &&
                         std::any_of(line.begin(), line.end(),
                                     [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    const auto trimmed = [](std::string text) {
      while (!text.empty() && text.back() == ' ') text.pop_back();
      return text;
    };
    const auto blanks_out = [](std::string text) {
      std::erase(text, ' ');
      return text;
    };
    const bool by_bytes = line != raw && raw.size() > 8 && raw[8] == ' ' && line.size() > 8 && line[8] == ' ' &&
                          trimmed(zb::cp437_name_to_utf8(line.substr(0, 9))) == trimmed(raw.substr(0, 9)) &&
                          blanks_out(zb::cp437_name_to_utf8(line.substr(9))) == blanks_out(raw.substr(9));
    FUZZ_CHECK(line == raw || as_text || by_bytes, "line %zu (%zu bytes) is not the data's line (%zu bytes)",
               lines, line.size(), raw.size());
    read.push_back(line);
  }
  FUZZ_CHECK(seen_too_long == (lines < want.size()), "the loop's read of a line too long");
  FUZZ_CHECK(seen == read, "the loop's read gave %zu lines, not the %zu read", seen.size(), read.size());
  files.close_file(listing);
  return 0;
}
