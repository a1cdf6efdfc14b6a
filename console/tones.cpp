#include "console/tones.h"
// Stub: to be filled in with the tone queue and player.
#include "console/failure.h"
namespace zb {
std::int16_t round_to_int16(double x) { return static_cast<std::int16_t>(x); }
Tones::Tones(Clock&, AudioSink&, double) {}
Tones::~Tones() = default;
void Tones::sound_tone(std::int16_t, float) {}
bool Tones::running() const { return false; }
void Tones::wait_until_stopped() {}
void Tones::stop() {}
}  // namespace zb
