/*
 * Builds the drive map, the host file system and the channels over one temporary directory, and
 * gives the failures that opening and closing raises back as values. The directory and the fault
 * seam outlive a reset.
 */
#include "support/channel_rig.h"

#include "support/failure_of.h"
#include "support/drive_roots.h"

namespace zb::test {

ChannelRig::ChannelRig(std::string working) : working_(std::move(working)) {
  if (!working_.empty()) dir.mkdir(working_);
  reset();
}

void ChannelRig::reset() {
  // Taken down from the top, since each layer is built over those below it.
  files.reset();
  host.reset();
  drives = std::make_unique<DriveMap>(drive_roots("D=" + dir.path()), held_directory(working_.empty() ? dir.path() : dir.at(working_)));
  host = std::make_unique<HostFs>(*drives, sys);
  files = std::make_unique<Files>(*drives, *host);
}

Failure ChannelRig::open_failure(const std::string& name, bool output) {
  const Failure failure = failure_of([&] {
    if (output) {
      files->open_output(name, Channel(3));
    } else {
      files->open_input(name, Channel(3));
    }
    files->close_file(Channel(3));
  });
  // An open or close that raised skipped the rest of the step, so channel 3 is closed again here.
  files->close_file(Channel(3));
  return failure;
}

Failure ChannelRig::entry(const std::string& name) {
  return failure_of([&] {
    files->open_output(name, Channel(3));
    files->close_file(Channel(3));
  });
}

std::string ChannelRig::read_line(int channel) {
  std::string line;
  files->read_text_line(Channel(channel), line);
  return line;
}

}  // namespace zb::test
