#pragma once
// Files reached through numbered channels 1 to 255, and the device names.

#include <string>
#include <string_view>

namespace zb {

class HostFs;

class Files {
 public:
  explicit Files(HostFs& host);
  ~Files();
  Files(const Files&) = delete;
  Files& operator=(const Files&) = delete;

  /// Opens a file or device for reading. Failures 52, 53, 54, 55, 57, 64, 68, 70, 75, 76.
  void open_input(std::string_view name, int channel);
  /// True when no more data can be read on the read channel.
  bool at_end(int channel);
  /// The next line without its line end (CR, CR LF, end of data, 1Ah).
  std::string read_text_line(int channel);
  /// Opens for writing; a disk file is created, or cut to length zero at close or at
  /// the first write. Names are confined to the current directory.
  void open_output(std::string_view name, int channel);
  /// Closes a channel; a channel that is not open is ignored.
  void close_file(int channel);
  void close_all_files();
};

}  // namespace zb
