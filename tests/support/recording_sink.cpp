/*
 * Folds the recorded periods into runs of one tone.
 */
#include "support/recording_sink.h"

namespace zb::test {

std::vector<std::pair<std::uint16_t, std::uint64_t>> RecordingSink::tones() const {
  std::vector<std::pair<std::uint16_t, std::uint64_t>> runs;
  for (std::size_t i = 0; i < periods.size(); ++i) {
    // A gap in k ends a run even at one divisor: k of 1, 2, 4 gives runs of 2 and 1.
    const bool joins = i > 0 && periods[i].k == periods[i - 1].k + 1 &&
                       periods[i].divisor == periods[i - 1].divisor;
    if (joins) {
      ++runs.back().second;
    } else {
      runs.emplace_back(periods[i].divisor, 1);
    }
  }
  return runs;
}

}  // namespace zb::test
