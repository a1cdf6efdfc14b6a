#pragma once
// The channels on the real file layer, as the channel and host tests all build it: a
// fresh temporary directory mapped as drive D:, the host's file system on a system-call
// seam that injects faults, and the channels over it.

#include <memory>
#include <string>
#include <vector>

#include "console/failure.h"
#include "console/files.h"
#include "host/files/drive_map.h"
#include "host/files/host_fs.h"
#include "support/faulty_sys_calls.h"
#include "support/temp_dir.h"

namespace zb::test {

struct ChannelRig {
  /// The working directory is `working` beneath the temporary directory, made here
  /// ("" for the temporary directory itself), so that what lies above it is at hand.
  explicit ChannelRig(std::string working = "");
  /// The host's file system and the channels made again, as a new run makes them.
  void reset();

  /// `name` beneath the temporary directory as it lies in the working directory.
  std::string work(const std::string& name) const { return working_.empty() ? name : working_ + "/" + name; }
  /// The failure of opening `name` on channel 3 for output or input (none: it opened),
  /// the channel freed again either way.
  Failure open_failure(const std::string& name, bool output);
  /// The failure of making the entry `name` on channel 3 and closing it.
  Failure entry(const std::string& name);
  /// The next line of channel `channel`.
  std::string read_line(int channel);

  TempDir dir;
  FaultySysCalls sys;
  std::unique_ptr<DriveMap> drives;
  std::unique_ptr<HostFs> host;
  std::unique_ptr<Files> files;

 private:
  std::string working_;
};

}  // namespace zb::test
