/*
 * Gathers the plan's lines in one pending string and hands them to the output in blocks. A
 * device's line is complete at once, while a file's name waits under its handle from writing()
 * until closed() brings the step, bytes and time, so file lines stand in the order of closing. The
 * totals are running counts, so finish() has to follow the last entry.
 */
#include "dry_run/plan.h"

#include <cstdio>

#include "host/common/messages.h"

namespace zb {

namespace {

// Lines are written in blocks of about this many bytes: one write per line would cost a
// system call per entry.
constexpr std::size_t block_size = 16384;

// Each width includes the blanks after the field: "device" takes 6 of 7, a 12-character 8.3 name
// 12 of 14.
constexpr std::size_t step_column = 7;
constexpr std::size_t name_column = 14;
constexpr std::size_t bytes_column = 18;

constexpr std::string_view word_of(PlannedStep step) {
  switch (step) {
    case PlannedStep::make: return "make";
    case PlannedStep::cut: return "cut";
    case PlannedStep::empty: return "empty";
    case PlannedStep::device: return "device";
  }
  return "";
}

void padded(std::string& line, std::string_view text, std::size_t width) {
  line += text;
  // Text that fills its column or overruns it still gets one blank, so fields never run together.
  line.append(text.size() < width ? width - text.size() : 1, ' ');
}

}  // namespace

void Plan::entry(PlannedStep step, std::string_view name, std::uint64_t bytes, const LocalTime* stamp,
                 std::string_view found) {
  std::string& line = pending_;
  const std::size_t start = line.size();
  padded(line, word_of(step), step_column);
  padded(line, shown_name(name, form_), name_column);
  const std::string freed = step == PlannedStep::cut ? std::to_string(bytes) + " bytes" : "";
  // Steps other than a cut pad an empty text here, which keeps the times in one column.
  if (dates_ && step != PlannedStep::device) {
    padded(line, freed, bytes_column);
    if (stamp) {
      char when[32];
      std::snprintf(when, sizeof when, "%04d-%02d-%02d %02d:%02d:%02d", stamp->year, stamp->month, stamp->day,
                    stamp->hour, stamp->minute, stamp->second);
      line += when;
    } else {
      line += "now";
    }
  } else {
    line += freed;
  }
  while (line.size() > start && line.back() == ' ') line.pop_back();
  if (!found.empty()) line += "  (" + escaped(found, form_) + ")";
  line += '\n';
  if (step == PlannedStep::make) ++made_;
  if (step == PlannedStep::cut) {
    ++cut_;
    freed_ += bytes;
  }
  if (pending_.size() >= block_size) flush();
}

void Plan::writing(std::string_view name, const HostFile* file) {
  if (file) {
    names_[file->handle].assign(name);
  } else {
    entry(PlannedStep::device, name);
  }
}

void Plan::closed(const HostFile& file, PlannedStep step, std::uint64_t bytes, const LocalTime* stamp,
                  std::string_view found) {
  const auto it = names_.find(file.handle);
  if (it == names_.end()) return;
  entry(step, it->second, bytes, stamp, found);
  // Handles can come round again: a name left here would give a line to a later file that no
  // channel took.
  names_.erase(it);
}

void Plan::passed_over(std::uint64_t line, std::string_view kind) {
  padded(pending_, "skip", step_column);
  padded(pending_, "line " + std::to_string(line), name_column);
  pending_ += kind;
  pending_ += '\n';
  if (pending_.size() >= block_size) flush();
}

void Plan::finish() {
  pending_ += "total  " + std::to_string(made_) + " made, " + std::to_string(cut_) + " cut, " +
              std::to_string(freed_) + " bytes freed\n";
  flush();
}

void Plan::flush() {
  // After finish() the destructor's flush finds nothing pending and writes nothing.
  if (pending_.empty()) return;
  out_.write(pending_);
  pending_.clear();
}

}  // namespace zb
