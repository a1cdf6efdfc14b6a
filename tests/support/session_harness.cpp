#include "support/session_harness.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace zb::test {

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "zb-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

void TempDir::write(const std::string& name, const std::string& bytes) const {
  std::ofstream f(path_ / name, std::ios::binary);
  f << bytes;
}

off_t TempDir::size(const std::string& name) const {
  struct stat st {};
  return ::lstat((path_ / name).c_str(), &st) == 0 ? st.st_size : -1;
}

std::vector<std::string> TempDir::names() const {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(path_)) out.push_back(e.path().filename());
  std::sort(out.begin(), out.end());
  return out;
}

void FrameRecorder::present(const TextScreen& screen, bool urgent) {
  if (urgent && (frames.empty() || frames.back().generation() != screen.generation())) {
    frames.push_back(screen);
  }
}

SessionHarness::SessionHarness(std::string tail, Program::Streams streams) {
  screen.attach(&display);
  tones = std::make_unique<Tones>(clock, sink, 1.0);
  host = std::make_unique<HostFs>("", dir.path().string());
  files = std::make_unique<Files>(*host);
  program = std::make_unique<Program>(trap, screen, *files, *tones, keys, out, clock, 1.0, streams);
  keyboard = std::make_unique<Keyboard>(keys, screen, *tones, *program, std::move(tail));
  console = std::make_unique<Console>(Console{trap, screen, *keyboard, *files, *tones, *program, clock,
                                              1.0, "(555)555-0199"});
  session = std::make_unique<Session>(*console);
}

SessionHarness::~SessionHarness() = default;

int SessionHarness::run() {
  return program->run([this] { session->run_session(); });
}

const TextScreen* SessionHarness::frame_with(std::string_view text) const {
  for (const TextScreen& f : display.frames) {
    for (int r = 1; r <= screen_rows; ++r) {
      if (f.row_text(r).find(text) != std::string::npos) return &f;
    }
  }
  return nullptr;
}

std::string trimmed_row(const TextScreen& screen, int row) {
  std::string s = screen.row_text(row);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::string dir_line(std::string_view name, std::string_view ext) {
  std::string line(name);
  line.resize(8, ' ');
  line += ' ';
  std::string e(ext);
  e.resize(3, ' ');
  line += e;
  line += "     1234 01-02-94  12:00p";
  return line;
}

}  // namespace zb::test
