#include "host/sound/sinks.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <span>

#include "console/tones.h"

namespace zb {

namespace {

// Band-limited step (polyBLEP): the correction near an edge at phase 0 of a wave that
// advances `dt` of a cycle per frame.
double blep(double t, double dt) {
  if (t < dt) {
    t /= dt;
    return t + t - t * t - 1;
  }
  if (t > 1 - dt) {
    t = (t - 1) / dt;
    return t * t + t + t + 1;
  }
  return 0;
}

class SilentSink final : public HostSink {
 public:
  void period(std::uint64_t, std::uint16_t) override {}
  void stop() override {}
};

// RIFF/WAVE with one PCM format chunk, this program's mark, and one data chunk: 60 bytes
// before the samples. The mark is a chunk of its own, which WAV readers skip; it is what
// tells a recording of this program's, to be written over, from any other file.
constexpr std::size_t wav_header_size = 60;
constexpr std::size_t wav_riff_size_at = 4;
constexpr std::size_t wav_data_size_at = 56;
constexpr char wav_mark_id[] = "zbyt";
constexpr char wav_mark[] = "zerobyte";  // an even length: no pad byte follows it
constexpr std::uint16_t wav_channels = 1;
constexpr std::uint16_t wav_bits = 16;
// The data chunk's size field is 32 bits.
constexpr std::uint64_t wav_max_data = 0xFFFFFFFFull - (wav_header_size - 8);
// The sizes of a stream, which no reader can be told afterwards: "as long as it lasts".
constexpr std::uint32_t wav_streaming_size = 0xFFFFFFFF;

// The header's bytes that are the same in every file this program writes: all but the
// two sizes.
bool same_but_sizes(std::span<const unsigned char> a, std::span<const unsigned char> b) {
  return a.size() == wav_header_size && b.size() == wav_header_size &&
         std::equal(a.begin(), a.begin() + wav_riff_size_at, b.begin()) &&
         std::equal(a.begin() + wav_riff_size_at + 4, a.begin() + wav_data_size_at, b.begin() + wav_riff_size_at + 4);
}

class WavSink final : public HostSink {
 public:
  WavSink(SysCalls& sys, int fd, bool regular, std::string path, double max_gap_s)
      : sys_(sys),
        fd_(fd),
        regular_(regular),
        path_(std::move(path)),
        max_gap_frames_(static_cast<std::uint64_t>(std::max(0.0, max_gap_s) * sample_rate_hz)) {
    // A stream cannot be rewound to bring its sizes up to date: it says so at once.
    const auto h = regular_ ? header() : streaming_header();
    if (!write_all(sys_, fd_, h.data(), h.size())) lost(errno);
  }
  ~WavSink() override {
    if (fd_ >= 0) finish();
  }

  /// Empty when the header was written; else why not.
  std::string header_error() const { return error_ == 0 ? "" : std::strerror(error_); }
  int descriptor() const override { return regular_ ? fd_ : -1; }

  /// The header of a file holding no sound yet.
  static std::array<unsigned char, wav_header_size> empty_header() {
    std::array<unsigned char, wav_header_size> h{};
    fill_header(h, static_cast<std::uint32_t>(wav_header_size - 8), 0);
    return h;
  }

  std::string finish() override {
    write_out();
    if (sys_.close(fd_) != 0 && errno != EINTR) lost(errno);  // a file system that tells late
    fd_ = -1;
    if (over_limit_) {
      return "ZEROBYTE_SOUND: the sound file \"" + path_ +
             "\" reached the 4 GiB limit of its format; the sound after that is missing";
    }
    if (error_ != 0) {
      return "ZEROBYTE_SOUND: the sound file \"" + path_ + "\" could not be written to its end: " +
             std::strerror(error_);
    }
    return {};
  }

  void period(std::uint64_t k, std::uint16_t divisor) override {
    if (broken_) return;
    samples_.clear();
    if (started_ && k > next_k_) {
      samples_.resize(std::min(wave_.frame_of(k) - wave_.frame_of(next_k_), max_gap_frames_), 0);
      wave_.reset();
    }
    started_ = true;
    next_k_ = k + 1;
    wave_.render(k, divisor, samples_);
    if ((frames_ + samples_.size()) * 2 > wav_max_data) {
      broken_ = true;
      over_limit_ = true;
      return;
    }
    for (const std::int16_t sample : samples_) {
      const auto v = static_cast<std::uint16_t>(sample);
      pending_.push_back(static_cast<unsigned char>(v & 0xFF));
      pending_.push_back(static_cast<unsigned char>(v >> 8));
    }
    frames_ += samples_.size();
    if (pending_.size() >= write_chunk) write_out();
  }
  void idle() override { write_out(); }
  void stop() override { write_out(); }

 private:
  // Samples are written a chunk at a time, not one tone period (a few hundred bytes) at a time.
  static constexpr std::size_t write_chunk = 64 * 1024;

  // The samples gathered so far, then, in a regular file, the sizes in the header
  // brought up to date.
  void write_out() {
    if (broken_) return;
    const auto h = header();
    if (!write_all(sys_, fd_, pending_.data(), pending_.size()) ||
        (regular_ && !write_all(sys_, fd_, h.data(), h.size(), 0))) {
      lost(errno);
    }
    pending_.clear();
  }

  // The first error ends the recording; it is the one told.
  void lost(int error) {
    if (error_ == 0) error_ = error == 0 ? EIO : error;
    broken_ = true;
  }

  std::array<unsigned char, wav_header_size> header() const {
    std::array<unsigned char, wav_header_size> h{};
    const auto data = static_cast<std::uint32_t>(frames_ * 2);
    fill_header(h, static_cast<std::uint32_t>(wav_header_size - 8) + data, data);
    return h;
  }

  static std::array<unsigned char, wav_header_size> streaming_header() {
    std::array<unsigned char, wav_header_size> h{};
    fill_header(h, wav_streaming_size, wav_streaming_size);
    return h;
  }

  static void fill_header(std::array<unsigned char, wav_header_size>& h, std::uint32_t riff, std::uint32_t data) {
    const std::uint32_t byte_rate = sample_rate_hz * wav_channels * wav_bits / 8;
    std::size_t at = 0;
    const auto text = [&](const char* s) {
      std::memcpy(h.data() + at, s, 4);
      at += 4;
    };
    const auto le = [&](std::uint32_t v, int bytes) {
      for (int i = 0; i < bytes; ++i) h[at++] = static_cast<unsigned char>(v >> (8 * i));
    };
    text("RIFF");
    le(riff, 4);
    text("WAVE");
    text("fmt ");
    le(16, 4);  // format chunk size
    le(1, 2);   // PCM
    le(wav_channels, 2);
    le(sample_rate_hz, 4);
    le(byte_rate, 4);
    le(wav_channels * wav_bits / 8, 2);  // bytes per frame
    le(wav_bits, 2);
    text(wav_mark_id);
    le(sizeof wav_mark - 1, 4);
    std::memcpy(h.data() + at, wav_mark, sizeof wav_mark - 1);
    at += sizeof wav_mark - 1;
    text("data");
    le(data, 4);
  }

  SysCalls& sys_;
  int fd_;
  bool regular_;  // a regular file, not a device or a pipe
  std::string path_;
  std::uint64_t max_gap_frames_;
  SquareWave wave_;
  std::vector<std::int16_t> samples_;
  std::vector<unsigned char> pending_;
  std::uint64_t next_k_ = 0;
  std::uint64_t frames_ = 0;
  bool started_ = false;
  bool broken_ = false;
  bool over_limit_ = false;
  int error_ = 0;  // errno of the first write that failed
};

}  // namespace

SquareWave::SquareWave(std::uint32_t rate, double stretch) : rate_(rate), stretch_(stretch) {}

std::uint64_t SquareWave::frame_of(std::uint64_t k) const {
  if (stretch_ == 1.0) return k * tone_period_cycles * rate_ / tone_clock_hz;
  return static_cast<std::uint64_t>(std::floor(static_cast<long double>(k) * tone_period_cycles *
                                               rate_ * stretch_ / tone_clock_hz));
}

void SquareWave::render(std::uint64_t k, std::uint16_t divisor, std::vector<std::int16_t>& out) {
  const std::uint64_t frames = frame_of(k + 1) - frame_of(k);
  if (divisor <= highest_silent_divisor) {
    out.insert(out.end(), frames, 0);
    return;
  }
  const double dt = static_cast<double>(tone_clock_hz) / divisor / rate_;
  for (std::uint64_t i = 0; i < frames; ++i) {
    double v = phase_ < 0.5 ? 1.0 : -1.0;
    v += blep(phase_, dt);
    v -= blep(std::fmod(phase_ + 0.5, 1.0), dt);
    out.push_back(static_cast<std::int16_t>(std::lround(std::clamp(v, -1.0, 1.0) * amplitude)));
    phase_ += dt;
    if (phase_ >= 1.0) phase_ -= 1.0;
  }
}

std::unique_ptr<HostSink> make_silent_sink() { return std::make_unique<SilentSink>(); }

namespace {

// Whether the regular file `st`, opened for writing at `path`, may be written over: it
// is empty, or a sound this program wrote (no listing is one). "" when it may; else why
// not. The header is read through a second open of the path, which must reach the same
// file.
std::string why_not_written_over(SysCalls& sys, const std::string& path, const struct stat& st) {
  if (st.st_size == 0) return {};
  const int reader = sys.openat(AT_FDCWD, path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (reader < 0) return std::string("it cannot be read to see that it holds sound: ") + std::strerror(errno);
  std::array<unsigned char, wav_header_size> start{};
  std::size_t got = 0;
  struct stat reached {};
  bool same = sys.fstat(reader, &reached) == 0 && reached.st_dev == st.st_dev && reached.st_ino == st.st_ino;
  while (same && got < start.size()) {
    const ssize_t n = sys.read(reader, start.data() + got, start.size() - got);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  sys.close(reader);
  if (!same) return "it changed while it was opened";
  if (!same_but_sizes(std::span(start.data(), got), WavSink::empty_header())) {
    return "it holds data that is no sound this program wrote, and is left as it is";
  }
  return {};
}

}  // namespace

namespace {

// The sound file opened for writing, not cut: what the name holds is looked at first.
// `created`: the open made the file, so that a refusal takes it away again.
int open_sound_file(SysCalls& sys, const std::string& path, bool& created) {
  created = true;
  const int fd = sys.openat(AT_FDCWD, path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd >= 0 || errno != EEXIST) return fd;
  // There already (or a symbolic link to a name yet to be made, which O_EXCL refuses).
  created = false;
  return sys.openat(AT_FDCWD, path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
}

// Takes away the file `fd` that the refused start made, unless `path` names another by now.
void remove_made(SysCalls& sys, const std::string& path, int fd) {
  struct stat made {};
  struct stat named {};
  if (sys.fstat(fd, &made) == 0 && sys.fstatat(AT_FDCWD, path.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
      made.st_dev == named.st_dev && made.st_ino == named.st_ino) {
    sys.unlinkat(AT_FDCWD, path.c_str(), 0);
  }
}

}  // namespace

std::unique_ptr<HostSink> make_wav_sink(const std::string& path, std::string& error,
                                        double max_gap_s, SysCalls& sys) {
  bool created = false;
  const int fd = open_sound_file(sys, path, created);
  if (fd < 0) {
    error = "cannot create the sound file \"" + path + "\": " + std::strerror(errno);
    return nullptr;
  }
  struct stat st {};
  if (sys.fstat(fd, &st) != 0) {
    error = "cannot write the sound file \"" + path + "\": " + std::strerror(errno);
    sys.close(fd);
    return nullptr;
  }
  if (S_ISREG(st.st_mode)) {
    if (const std::string why = why_not_written_over(sys, path, st); !why.empty()) {
      error = "the sound file \"" + path + "\" is refused: " + why;
      sys.close(fd);
      return nullptr;
    }
    if (st.st_size > 0 && sys.ftruncate(fd, 0) != 0) {
      error = "cannot write the sound file \"" + path + "\": " + std::strerror(errno);
      sys.close(fd);
      return nullptr;
    }
  }
  auto sink = std::make_unique<WavSink>(sys, fd, S_ISREG(st.st_mode), path, max_gap_s);
  if (const std::string why = sink->header_error(); !why.empty()) {
    // Where the file shows it cannot take sound (a full disk, a file size limit), it is
    // refused before anything plays, and one made for it is not left behind.
    error = "cannot write the sound file \"" + path + "\": " + why;
    if (created) remove_made(sys, path, fd);
    return nullptr;
  }
  return sink;
}

std::string wav_file_refusal(const std::string& path, SysCalls& sys) {
  struct stat st {};
  int error = 0;
  if (sys.fstatat(AT_FDCWD, path.c_str(), &st, 0) == 0) {
    if (S_ISDIR(st.st_mode)) {
      error = EISDIR;
    } else if (sys.faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) {
      error = errno;
    } else if (S_ISREG(st.st_mode)) {
      if (const std::string why = why_not_written_over(sys, path, st); !why.empty()) {
        return "the sound file \"" + path + "\" is refused: " + why;
      }
    } else if (S_ISCHR(st.st_mode)) {
      // A device tells only a write whether it takes one (/dev/full does not): a write
      // of nothing is told what the header's write would be, and writes nothing.
      const int fd = sys.openat(AT_FDCWD, path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
      if (fd < 0) {
        error = errno;
      } else {
        const bool takes = sys.write(fd, "", 0) >= 0;
        const int why = errno;
        sys.close(fd);
        if (!takes) return "cannot write the sound file \"" + path + "\": " + std::strerror(why);
      }
    }
  } else if (errno != ENOENT) {
    error = errno;
  } else {
    // A new file: its directory must take a name.
    const std::size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    if (sys.faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) != 0) error = errno;
  }
  if (error == 0) return {};
  return "cannot create the sound file \"" + path + "\": " + std::strerror(error);
}

std::unique_ptr<HostSink> make_sink(const SoundChoice& choice, double time_scale, std::string& error) {
  if (choice.to == SoundChoice::To::file) {
    auto sink = make_wav_sink(choice.file, error);
    if (!sink) error = "ZEROBYTE_SOUND: " + error;
    return sink;
  }
  if (choice.to == SoundChoice::To::card && time_scale > 0) {
    if (auto sink = make_alsa_sink("default", time_scale)) return sink;
  }
  return make_silent_sink();
}

}  // namespace zb
