#include "console/audio.h"
// Stub: to be filled in with the sound card and WAV back ends.
namespace zb {
namespace {
class SilentSink final : public AudioSink {
 public:
  void period(std::uint64_t, std::uint16_t) override {}
  void stop() override {}
};
}  // namespace
std::unique_ptr<AudioSink> make_silent_sink() { return std::make_unique<SilentSink>(); }
}  // namespace zb
