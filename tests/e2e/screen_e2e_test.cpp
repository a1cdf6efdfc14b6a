// What a person sees of the program on a terminal: the real binary in a
// pseudo-terminal, read back through a terminal emulator.
#include <gtest/gtest.h>

#include "e2e/pty_harness.h"

namespace zb::e2e {
namespace {

TEST(ScreenE2eTest, Scratch) {
  TempDir dir;
  PtyOptions o;
  o.cwd = dir.path();
  PtyProgram p(o);
  ASSERT_TRUE(p.wait_for_text("Example:")) << p.dump();
  std::printf("%s\n", p.dump().c_str());
  p.send("\r");
  auto st = p.wait_exit();
  std::printf("%s\nexit %d bytes %zu\n", p.dump().c_str(), st.value_or(-1), p.bytes_received());
}

}  // namespace
}  // namespace zb::e2e
