#pragma once
// A sink that keeps every period and event the tone player gives it.

#include <cstdint>
#include <utility>
#include <vector>

#include "console/audio_sink.h"

namespace zb::test {

class RecordingSink final : public AudioSink {
 public:
  struct Period {
    std::uint64_t k;
    std::uint16_t divisor;
    bool operator==(const Period&) const = default;
  };
  void period(std::uint64_t k, std::uint16_t divisor) override { periods.push_back({k, divisor}); }
  void idle() override { ++idles; }
  void stop() override { ++stops; }

  /// The tones heard: runs of periods with one divisor, back to back, as (divisor,
  /// number of periods).
  std::vector<std::pair<std::uint16_t, std::uint64_t>> tones() const;

  std::vector<Period> periods;
  int idles = 0;
  int stops = 0;
};

}  // namespace zb::test
