#include "host/sound/sinks.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "console/tones.h"
#include "host/common/real_clock.h"
#include "support/faulty_sys_calls.h"
#include "support/session_harness.h"
#include "support/siren_tones.h"

namespace zb::test {
namespace {

// Runs a shell command and returns what it wrote on stdout.
std::string output_of(const std::string& command) {
  std::string out;
  if (std::FILE* p = popen(command.c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

// What sox measures of a WAV file.
struct Measured {
  long frames = 0;        // soxi -s
  int channels = 0;       // soxi -c
  long rate = 0;          // soxi -r
  int bits = 0;           // soxi -b
  std::vector<long> rising_edges;  // frames where the wave rises through zero
  std::vector<double> samples;
};

Measured measure(const std::string& path) {
  Measured m;
  m.frames = std::stol(output_of("soxi -s '" + path + "'"));
  m.channels = std::stoi(output_of("soxi -c '" + path + "'"));
  m.rate = std::stol(output_of("soxi -r '" + path + "'"));
  m.bits = std::stoi(output_of("soxi -b '" + path + "'"));
  std::istringstream dat(output_of("sox '" + path + "' -t dat -"));
  std::string line;
  double last = 0;
  while (std::getline(dat, line)) {
    if (line.empty() || line[0] == ';') continue;  // the header lines
    double t = 0, v = 0;
    std::istringstream(line) >> t >> v;
    if (last <= 0 && v > 0) m.rising_edges.push_back(static_cast<long>(m.samples.size()));
    m.samples.push_back(v);
    last = v;
  }
  return m;
}

// Lengths of the stretches of 100 or more silent frames.
std::vector<long> silent_stretches(const Measured& m) {
  std::vector<long> out;
  long run = 0;
  for (std::size_t i = 0; i <= m.samples.size(); ++i) {
    if (i < m.samples.size() && m.samples[i] == 0) {
      ++run;
      continue;
    }
    if (run >= 100) out.push_back(run);
    run = 0;
  }
  return out;
}

// Frequency from the rising edges between two frames.
double pitch(const Measured& m, long from, long to) {
  std::vector<long> e;
  for (long f : m.rising_edges) {
    if (f >= from && f < to) e.push_back(f);
  }
  if (e.size() < 2) return 0;
  return 48000.0 * static_cast<double>(e.size() - 1) / static_cast<double>(e.back() - e.front());
}

struct WavFile : ::testing::Test {
  TempDir dir;
  std::string path = dir.at("speaker.wav");
  std::string error;
  // One beep of the start's pitch and length (2,718 frames) into `sink`, played out.
  static void one_beep(AudioSink& sink) {
    VirtualClock clock;
    Tones tones(clock, sink);
    tones.sound_tone(2000, 1);
    tones.wait_until_stopped();
  }
};

TEST_F(WavFile, StartBeepIsTwoThousandHertzForThirtyThreePeriods) {
  {
    auto sink = make_wav_sink(path, error);
    ASSERT_TRUE(sink) << error;
    RealClock clock(0.0);
    Tones tones(clock, *sink, ToneDrive::thread);
    tones.sound_tone(2000, 1);
    tones.wait_until_stopped();
  }
  const Measured m = measure(path);
  EXPECT_EQ(m.channels, 1);
  EXPECT_EQ(m.rate, 48000);
  EXPECT_EQ(m.bits, 16);
  EXPECT_EQ(m.frames, 2718);  // floor(33 * 2048 * 48000 / 1193180)
  EXPECT_NEAR(pitch(m, 0, m.frames), 1193180.0 / 596, 1.0);
  // 56.6 ms of a 2002 Hz wave: 113 or 114 cycles.
  EXPECT_GE(m.rising_edges.size(), 113u);
  EXPECT_LE(m.rising_edges.size(), 114u);
}

TEST_F(WavFile, SirenLastsNineHundredSixtyPeriodsWithItsPitches) {
  {
    auto sink = make_wav_sink(path, error);
    ASSERT_TRUE(sink) << error;
    VirtualClock clock;
    Tones tones(clock, *sink);
    test::sound_siren_steps(tones);
    tones.wait_until_stopped();
  }
  const Measured m = measure(path);
  EXPECT_EQ(m.frames, 79092);  // floor(960 * 2048 * 48000 / 1193180)
  // The 10-period tone that opens each of the four steps of a cycle.
  SquareWave w;
  const int bases[] = {3000, 2400, 1800, 1200};
  for (int step = 0; step < 4; ++step) {
    const auto from = static_cast<long>(w.frame_of(16 * step));
    const auto to = static_cast<long>(w.frame_of(16 * step + 10));
    EXPECT_NEAR(pitch(m, from, to), 1193180.0 / (1193180 / bases[step]), 5.0) << bases[step];
  }
}

TEST_F(WavFile, SilenceBetweenRunsIsKeptButCapped) {
  {
    auto sink = make_wav_sink(path, error, 0.5);
    ASSERT_TRUE(sink) << error;
    VirtualClock clock;
    Tones tones(clock, *sink);
    tones.sound_tone(2000, 1);
    tones.wait_until_stopped();
    clock.advance(std::chrono::milliseconds(200));
    tones.sound_tone(2000, 1);
    tones.wait_until_stopped();
    clock.advance(std::chrono::seconds(60));
    tones.sound_tone(2000, 1);
    tones.wait_until_stopped();
  }
  const Measured m = measure(path);
  // Three beeps, about 0.2 s of silence after the first, and the 60 s cut to 0.5 s.
  const std::vector<long> gaps = silent_stretches(m);
  ASSERT_EQ(gaps.size(), 2u);
  EXPECT_NEAR(static_cast<double>(gaps[0]), 0.2 * 48000, 2 * 82);
  EXPECT_NEAR(static_cast<double>(gaps[1]), 0.5 * 48000, 3);
  EXPECT_NEAR(static_cast<double>(m.frames), 3 * 2718 + gaps[0] + gaps[1], 6);
}

TEST_F(WavFile, HeaderIsUpToDateWhenThePlayerStops) {
  auto sink = make_wav_sink(path, error);
  ASSERT_TRUE(sink) << error;
  one_beep(*sink);
  // The sink is still open: a process killed now leaves a whole file.
  EXPECT_EQ(measure(path).frames, 2718);
}

TEST_F(WavFile, UncreatableFileIsRefusedWithAOneLineMessage) {
  const std::string bad = dir.at("no/such.wav");
  EXPECT_EQ(make_sink({SoundChoice::To::file, bad}, 1.0, error), nullptr);
  EXPECT_EQ(error, "ZEROBYTE_SOUND: cannot create the sound file \"" + bad +
                       "\": No such file or directory");
  EXPECT_EQ(make_sink({SoundChoice::To::file, dir.path()}, 1.0, error), nullptr);
  EXPECT_EQ(error, "ZEROBYTE_SOUND: cannot create the sound file \"" + dir.path() +
                       "\": Is a directory");
}

TEST_F(WavFile, AFileThatTakesNoSoundIsRefusedBeforeAnythingPlays) {
  EXPECT_EQ(make_sink({SoundChoice::To::file, "/dev/full"}, 1.0, error), nullptr);
  EXPECT_EQ(error, "ZEROBYTE_SOUND: cannot write the sound file \"/dev/full\": No space left on device");
}

// What reads a WAV file as Python's wave module does: frames, rate, channels, width.
std::string read_by_python(const std::string& path) {
  return output_of("python3 -c 'import sys, wave; w = wave.open(sys.argv[1]); "
                   "print(w.getnframes(), w.getframerate(), w.getnchannels(), w.getsampwidth())' '" +
                   path + "' 2>&1");
}

// Every recording bears this program's mark, which readers skip: sox and Python's wave
// read it as the plain sound it is.
TEST_F(WavFile, ARecordingIsReadByOtherProgramsPastItsMark) {
  {
    auto sink = make_wav_sink(path, error);
    ASSERT_TRUE(sink) << error;
    one_beep(*sink);
  }
  EXPECT_EQ(dir.read("speaker.wav").substr(36, 16), std::string("zbyt\x08\0\0\0zerobyte", 16));
  EXPECT_EQ(measure(path).frames, 2718);
  EXPECT_EQ(read_by_python(path), "2718 48000 1 2\n");
}

// The sound file is never cut on the open: a file that holds anything but a sound this
// program wrote, mark and all, is refused, as it was found; an empty one, or an earlier
// recording with the mark, is written over. Other programs' sounds are made by them.
TEST_F(WavFile, OnlyAnEmptyFileOrAnEarlierRecordingIsWrittenOver) {
  std::string recording;
  {
    auto sink = make_wav_sink(path, error);
    ASSERT_TRUE(sink) << error;
    one_beep(*sink);
  }
  recording = dir.read("speaker.wav");
  ASSERT_GT(recording.size(), 60u);
  std::string other_format = recording.substr(0, 60);
  other_format[24] = '\x44';  // 44.1 kHz
  other_format[25] = '\xAC';
  // The same sound as a plain 44-byte header gives it, as recordings were made before
  // the mark (and as many programs write 48 kHz mono 16-bit sound).
  std::string unmarked = recording.substr(0, 36) + recording.substr(52);
  unmarked[4] = static_cast<char>(static_cast<unsigned char>(unmarked[4]) - 16);
  std::string streamed = recording;
  streamed.replace(4, 4, "\xFF\xFF\xFF\xFF");
  streamed.replace(56, 4, "\xFF\xFF\xFF\xFF");
  const std::string by_sox = dir.at("sox.wav");
  ASSERT_EQ(std::system(("sox -n -r 48000 -c 1 -b 16 '" + by_sox + "' synth 0.1 sine 440").c_str()), 0);
  const std::string by_python = dir.at("python.wav");
  ASSERT_EQ(std::system(("python3 -c 'import sys, wave; w = wave.open(sys.argv[1], \"wb\"); w.setnchannels(1); "
                         "w.setsampwidth(2); w.setframerate(48000); w.writeframes(bytes(9600)); w.close()' '" +
                         by_python + "'").c_str()),
            0);
  const std::string refused = "it holds data that is no sound this program wrote, and is left as it is";
  const struct {
    const char* why;
    std::string held;
    const char* refusal;  // nullptr: written over
  } cases[] = {
      {"a listing", "README      1234 01-01-95 12:00a\r\n", refused.c_str()},
      {"a header's start only", recording.substr(0, 20), refused.c_str()},
      {"a sound of another format", other_format + "samples", refused.c_str()},
      {"one byte", "x", refused.c_str()},
      {"a sound made by sox", dir.read("sox.wav"), refused.c_str()},
      {"a sound made by Python's wave", dir.read("python.wav"), refused.c_str()},
      {"a recording without the mark", unmarked, refused.c_str()},
      {"a recording without the mark, cut short", unmarked.substr(0, 100), refused.c_str()},
      {"an empty file", "", nullptr},
      {"an earlier recording", recording, nullptr},
      {"an earlier recording cut short", recording.substr(0, 100), nullptr},
      {"an earlier recording streamed to a file", streamed, nullptr},
  };
  for (const auto& c : cases) {
    const std::string file = dir.write("held.wav", c.held);
    std::string why;
    auto sink = make_wav_sink(file, why);
    if (c.refusal) {
      EXPECT_EQ(sink, nullptr) << c.why;
      EXPECT_EQ(why, "the sound file \"" + file + "\" is refused: " + c.refusal) << c.why;
      EXPECT_EQ(dir.read("held.wav"), c.held) << c.why;
      EXPECT_EQ(wav_file_refusal(file), why) << c.why << ": the dry run's check";
    } else {
      ASSERT_NE(sink, nullptr) << c.why << ": " << why;
      EXPECT_EQ(sink->finish(), "") << c.why;
      EXPECT_EQ(measure(file).frames, 0) << c.why;
      EXPECT_EQ(dir.size("held.wav"), 60) << c.why;
    }
  }
}

// A pipe takes the sound without a seek: its header carries a stream's sizes, which
// readers take as "to the end", and a whole run ends with nothing to tell.
TEST_F(WavFile, APipeTakesTheSoundWithAStreamsSizes) {
  const std::string fifo = dir.at("fifo.wav");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string got = dir.at("got.wav");
  std::FILE* reader = popen(("cat '" + fifo + "' > '" + got + "'").c_str(), "w");
  ASSERT_NE(reader, nullptr);
  {
    auto sink = make_wav_sink(fifo, error);
    ASSERT_TRUE(sink) << error;
    EXPECT_EQ(sink->descriptor(), -1);
    {
      VirtualClock clock;
      Tones tones(clock, *sink);
      tones.sound_tone(2000, 1);
      tones.wait_until_stopped();
      tones.sound_tone(1000, 1);
      tones.wait_until_stopped();
    }
    EXPECT_EQ(sink->finish(), "");
  }
  pclose(reader);
  const std::string held = dir.read("got.wav");
  ASSERT_GT(held.size(), 60u + 2 * (2718 + 2718));
  EXPECT_EQ(held.substr(4, 4), "\xFF\xFF\xFF\xFF");
  EXPECT_EQ(held.substr(56, 4), "\xFF\xFF\xFF\xFF");
  EXPECT_EQ(measure(got).samples.size(), (held.size() - 60) / 2) << "every sample, read to the end";
  // The pipe's sound saved to a file is this program's recording, written over again.
  auto again = make_wav_sink(got, error);
  EXPECT_NE(again, nullptr) << error;
}

// A file size limit (EFBIG, SIGXFSZ being ignored) or a full disk at the header: the
// sound file is refused at the start, and one made for it is not left behind; one that
// was there is left.
TEST_F(WavFile, AHeaderThatCannotBeWrittenLeavesNoFileMade) {
  for (const int e : {EFBIG, ENOSPC}) {
    FaultySysCalls sys;
    sys.fail(SysCalls::Call::write, e);
    EXPECT_EQ(make_wav_sink(path, error, 5.0, sys), nullptr);
    EXPECT_EQ(error, "cannot write the sound file \"" + path + "\": " + std::strerror(e));
    EXPECT_FALSE(dir.exists("speaker.wav")) << std::strerror(e);
  }
  dir.write("speaker.wav", "");
  FaultySysCalls sys;
  sys.fail(SysCalls::Call::write, EFBIG);
  EXPECT_EQ(make_wav_sink(path, error, 5.0, sys), nullptr);
  EXPECT_TRUE(dir.exists("speaker.wav"));
}

// Devices and pipes are no files to keep: /dev/null takes the sound as ever, and only a
// regular file is one that entries must not cut.
TEST_F(WavFile, OnlyARegularFileIsHeldFromEntries) {
  auto sink = make_wav_sink(path, error);
  ASSERT_TRUE(sink) << error;
  EXPECT_GE(sink->descriptor(), 0);
  sink->finish();
  EXPECT_EQ(sink->descriptor(), -1);
  auto null_sink = make_wav_sink("/dev/null", error);
  ASSERT_TRUE(null_sink) << error;
  EXPECT_EQ(null_sink->descriptor(), -1);
}

// The disk fills while the siren plays: the recording ends there, and the end tells of it
// once the player has stopped.
TEST_F(WavFile, AWriteErrorLaterIsToldAtTheEnd) {
  FaultySysCalls sys;
  auto sink = make_wav_sink(path, error, 5.0, sys);
  ASSERT_TRUE(sink) << error;
  sys.fail(SysCalls::Call::write, ENOSPC, 0, 1000);
  {
    VirtualClock clock;
    Tones tones(clock, *sink);
    test::sound_siren_steps(tones);
    tones.wait_until_stopped();
  }
  EXPECT_EQ(sink->finish(), "ZEROBYTE_SOUND: the sound file \"" + path +
                                "\" could not be written to its end: No space left on device");
}

TEST_F(WavFile, AWholeRecordingEndsWithNothingToTell) {
  auto sink = make_wav_sink(path, error);
  ASSERT_TRUE(sink) << error;
  one_beep(*sink);
  EXPECT_EQ(sink->finish(), "");
  EXPECT_EQ(measure(path).frames, 2718);
}

TEST(Sinks, EverySettingGivesASink) {
  std::string error;
  for (const SoundChoice::To to : {SoundChoice::To::card, SoundChoice::To::none}) {
    for (double scale : {0.0, 1.0}) {
      EXPECT_NE(make_sink({to, ""}, scale, error), nullptr) << static_cast<int>(to) << " " << scale;
    }
  }
  EXPECT_EQ(error, "");
}

TEST(SquareWaveTest, PeriodsStartOnExactFramesOfTheTimeline) {
  SquareWave w;
  const std::pair<std::uint64_t, std::uint64_t> table[] = {
      {0, 0}, {1, 82}, {33, 2718}, {960, 79092}, {298295, 24576000}, {1193180, 98304000}};
  for (auto [k, frame] : table) EXPECT_EQ(w.frame_of(k), frame) << k;
  // Rendered period by period, the lengths add up to the timeline with no drift.
  std::vector<std::int16_t> out;
  for (std::uint64_t k = 0; k < 10000; ++k) w.render(k, 596, out);
  EXPECT_EQ(out.size(), w.frame_of(10000));
  SquareWave slow(48000, 2.0);
  EXPECT_EQ(slow.frame_of(33), 5437u);
}

TEST(SquareWaveTest, PitchesAboveHearingAreSilence) {
  const std::pair<std::uint16_t, bool> table[] = {
      {18, true}, {36, true}, {59, true}, {60, false}, {596, false}, {32248, false}};
  for (auto [divisor, silent] : table) {
    SquareWave w;
    std::vector<std::int16_t> out;
    for (std::uint64_t k = 0; k < 40; ++k) w.render(k, divisor, out);
    const bool all_zero = std::all_of(out.begin(), out.end(), [](std::int16_t v) { return v == 0; });
    EXPECT_EQ(all_zero, silent) << divisor;
    for (std::int16_t v : out) ASSERT_LE(std::abs(v), SquareWave::amplitude) << divisor;
  }
}

TEST(SquareWaveTest, PhaseCarriesAcrossPitchChanges) {
  // The wave goes on from where it was: no edge at the boundary.
  SquareWave c;
  std::vector<std::int16_t> out;
  c.render(0, 1193, out);  // 82 frames, 1.7 cycles of 1000 Hz: low half at the end
  const std::int16_t before = out.back();
  c.render(1, 1000, out);
  ASSERT_LT(before, 0);
  EXPECT_LT(out[82], 0);
}

// ALSA's file device writes what it is given to a raw file and plays nothing: the
// whole path of the sound-card sink, its lead-in and its cut-off, without a sound card.
TEST(AlsaSink, PlaysTheTimelineWithALeadInAfterEachStop) {
  TempDir dir;
  const std::string raw = dir.at("card.raw");
  auto sink = make_alsa_sink(("file:FILE=" + raw + ",FORMAT=raw").c_str(), 1.0);
  if (!sink) GTEST_SKIP() << "built without ALSA";
  {
    RealClock clock;
    Tones tones(clock, *sink, ToneDrive::thread);
    tones.sound_tone(2000, 1);
    tones.wait_until_stopped();
    tones.stop();  // drops what the device holds: the next run leads in afresh
    tones.sound_tone(1000, 1);
    tones.wait_until_stopped();
  }
  sink.reset();
  std::ifstream in(raw, std::ios::binary);
  std::vector<std::int16_t> samples;
  unsigned char b[2];
  while (in.read(reinterpret_cast<char*>(b), 2)) {
    samples.push_back(static_cast<std::int16_t>(b[0] | (b[1] << 8)));
  }
  const std::size_t lead_in = 720;  // 15 ms
  SquareWave w;
  const std::size_t beep = w.frame_of(33), second = w.frame_of(66) - w.frame_of(33);
  ASSERT_EQ(samples.size(), lead_in + beep + lead_in + second);
  const auto silent = [&](std::size_t from, std::size_t n) {
    return std::all_of(samples.begin() + static_cast<long>(from),
                       samples.begin() + static_cast<long>(from + n),
                       [](std::int16_t v) { return v == 0; });
  };
  EXPECT_TRUE(silent(0, lead_in));
  EXPECT_FALSE(silent(lead_in + 1, beep - 1));
  EXPECT_TRUE(silent(lead_in + beep, lead_in));
  EXPECT_FALSE(silent(2 * lead_in + beep + 1, second - 1));
}

// What `run` writes to standard error (ALSA's messages go there), caught in a pipe; the
// first 256 bytes are enough to show it said something.
template <class Run>
std::string stderr_during(Run run) {
  int fds[2];
  if (pipe(fds) != 0) return "(no pipe)";
  const int saved = dup(2);
  dup2(fds[1], 2);
  run();
  dup2(saved, 2);
  close(saved);
  close(fds[1]);
  char buf[256];
  const ssize_t n = read(fds[0], buf, sizeof buf);
  close(fds[0]);
  return std::string(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
}

TEST(AlsaSink, MissingDeviceFailsWithoutAWord) {
  std::unique_ptr<AudioSink> sink, hw;
  const std::string said = stderr_during([&] {
    sink = make_alsa_sink("zerobyte_no_such_device", 1.0);
    hw = make_alsa_sink("hw:97", 1.0);
  });
  EXPECT_EQ(sink, nullptr);
  EXPECT_EQ(hw, nullptr);
  EXPECT_EQ(said, "");
}

// A machine without ALSA's library, or with something else under its name, gets no
// sound-card sink, and ALSA's usual library is left as it was for the next caller.
TEST(AlsaSink, MissingOrForeignLibraryFailsWithoutAWord) {
  TempDir dir;
  const std::string device = "file:FILE=" + dir.at("card.raw") + ",FORMAT=raw";
  if (!make_alsa_sink(device.c_str(), 1.0)) GTEST_SKIP() << "built without ALSA";
  const char* const libraries[] = {
      "libzerobyte-no-such-library.so.0",  // not installed
      "libm.so.6",                         // loads, but has none of ALSA's functions
  };
  for (const char* library : libraries) {
    SCOPED_TRACE(library);
    std::unique_ptr<AudioSink> sink, again;
    const std::string said = stderr_during([&] {
      sink = make_alsa_sink_from(library, device.c_str(), 1.0);
      again = make_alsa_sink_from(library, device.c_str(), 1.0);
    });
    EXPECT_EQ(sink, nullptr);
    EXPECT_EQ(again, nullptr);
    EXPECT_EQ(said, "");
  }
  EXPECT_NE(make_alsa_sink(device.c_str(), 1.0), nullptr);
}

}  // namespace
}  // namespace zb::test
