// The real key sources on pipes: the terminal's keys, and a redirected standard input.
#include "host/terminal/terminal_keys.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <string_view>
#include <vector>

#include "host/common/real_clock.h"
#include "support/virtual_clock.h"

namespace zb::test {
namespace {

struct Pipe {
  Pipe() {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe");
    read_end = fds[0];
    write_end = fds[1];
  }
  ~Pipe() {
    if (read_end >= 0) ::close(read_end);
    close_writer();
  }
  void write(std::string_view bytes) const {
    ASSERT_EQ(::write(write_end, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void close_writer() {
    if (write_end >= 0) ::close(write_end);
    write_end = -1;
  }
  int read_end = -1;
  int write_end = -1;
};

TEST(TerminalKeysTest, DecodesWhatIsThereAndSettlesALoneEscAfterTheWait) {
  Pipe p;
  VirtualClock clock;
  TerminalKeys keys(p.read_end, clock);
  EXPECT_EQ(keys.poll(), std::nullopt);
  p.write("\033[Aa\033");
  EXPECT_EQ(keys.poll(), KeyEvent::extended(72));
  EXPECT_EQ(keys.poll(), KeyEvent::character('a'));
  EXPECT_EQ(keys.poll(), std::nullopt);  // the Esc may still become a key sequence
  clock.advance(escape_wait);
  EXPECT_EQ(keys.poll(), KeyEvent::character(27));
  p.write("\033");
  EXPECT_EQ(keys.poll(), std::nullopt);
  p.write("OP");
  EXPECT_EQ(keys.poll(), KeyEvent::extended(59));
}

TEST(TerminalKeysTest, WaitReturnsALoneEscOnceTheWaitIsOver) {
  Pipe p;
  RealClock clock;
  TerminalKeys keys(p.read_end, clock);
  p.write("\033");
  EXPECT_EQ(keys.wait(), KeyEvent::character(27));
}

TEST(TerminalKeysTest, TypeAheadCanBeDiscardedAndAGoneTerminalEndsTheWait) {
  Pipe p;
  RealClock clock;
  TerminalKeys keys(p.read_end, clock);
  p.write("abc\033[");
  keys.discard_typeahead();
  EXPECT_EQ(keys.poll(), std::nullopt);
  p.write("z\033");
  p.close_writer();
  EXPECT_EQ(keys.wait(), KeyEvent::character('z'));
  EXPECT_EQ(keys.wait(), KeyEvent::character(27));  // settled at once: nothing more comes
  EXPECT_EQ(keys.wait(), std::nullopt);
  EXPECT_EQ(keys.poll(), std::nullopt);
}

// The terminal's answers come in among the keys: they are told to the handler, on
// whichever call read them, and never come back as keys.
TEST(TerminalKeysTest, AnswersAmongTheKeysAreToldAndAreNoKeys) {
  Pipe p;
  VirtualClock clock;
  TerminalKeys keys(p.read_end, clock);
  int answers = 0;
  keys.set_answer_handler([&] { ++answers; });
  p.write("a\033[?1;2cb\033[?6c");
  EXPECT_EQ(keys.poll(), KeyEvent::character('a'));
  EXPECT_EQ(answers, 2);
  EXPECT_EQ(keys.poll(), KeyEvent::character('b'));
  EXPECT_EQ(keys.poll(), std::nullopt);
  p.write("\033[?62c");
  keys.pump();
  EXPECT_EQ(answers, 3);
}

// While an answer is awaited, its bytes may come slower than a key's sequence would (a
// 1,200-baud line, 8 ms a byte): they still make the answer, not keys; with none
// awaited, the same bytes settle after the wait for a key's rest as before.
TEST(TerminalKeysTest, AnAwaitedAnswerOnASlowLineIsNeverSplitIntoKeys) {
  constexpr std::string_view answer = "\033[?62;1;6c";
  for (const bool awaited : {true, false}) {
    Pipe p;
    VirtualClock clock;
    TerminalKeys keys(p.read_end, clock);
    int answers = 0;
    keys.set_answer_handler([&] { ++answers; });
    if (awaited) keys.await_answers(1);
    std::vector<KeyEvent> typed;
    for (const char byte : answer) {
      p.write(std::string_view(&byte, 1));
      while (const auto key = keys.poll()) typed.push_back(*key);
      clock.advance(std::chrono::milliseconds(8));
    }
    EXPECT_EQ(answers, awaited ? 1 : 0);
    EXPECT_EQ(typed.empty(), awaited) << typed.size() << " keys";
  }
}

// The screen's thread reads the terminal while the session waits for a key: the keys
// it takes in are the wait's, and the wait wakes for them.
TEST(TerminalKeysTest, KeysThatAnotherThreadReadsEndTheWait) {
  Pipe p;
  RealClock clock;
  TerminalKeys keys(p.read_end, clock);
  std::atomic<int> answers = 0;
  keys.set_answer_handler([&] { ++answers; });
  std::thread screen([&] {
    p.write("\033[?1;2c");
    while (answers == 0) keys.pump();
    p.write("k");
    keys.pump();
  });
  EXPECT_EQ(keys.wait(), KeyEvent::character('k'));
  screen.join();
  EXPECT_EQ(answers, 1);
}

TEST(RedirectedKeysTest, PollNeverWaitsAndTheEndIsTheEmptyResult) {
  Pipe p;
  RedirectedKeys keys(p.read_end);
  EXPECT_EQ(keys.poll(), std::nullopt);  // an open pipe with nothing in it
  EXPECT_FALSE(keys.ended());
  p.write(std::string("a\0\x1B[A", 5));
  EXPECT_EQ(keys.poll(), KeyEvent::character('a'));
  EXPECT_EQ(keys.poll(), KeyEvent::character(0));
  EXPECT_EQ(keys.wait(), KeyEvent::character(0x1B));  // bytes, not key sequences
  EXPECT_EQ(keys.poll(), KeyEvent::character('['));
  EXPECT_EQ(keys.poll(), KeyEvent::character('A'));
  p.write("z");
  p.close_writer();
  EXPECT_EQ(keys.poll(), KeyEvent::character('z'));
  EXPECT_FALSE(keys.ended());  // the end is not read yet
  EXPECT_EQ(keys.poll(), std::nullopt);
  EXPECT_TRUE(keys.ended());
  EXPECT_EQ(keys.wait(), std::nullopt);
  EXPECT_EQ(keys.wait(), std::nullopt);
}

TEST(RedirectedKeysTest, AWaitingByteIsTakenOnlyWhenItIsTheOneAskedFor) {
  Pipe p;
  RedirectedKeys keys(p.read_end);
  EXPECT_FALSE(keys.take_waiting('\n'));  // nothing there yet: no wait
  p.write("\nx");
  EXPECT_TRUE(keys.take_waiting('\n'));
  EXPECT_FALSE(keys.take_waiting('\n'));
  EXPECT_EQ(keys.poll(), KeyEvent::character('x'));
}

TEST(RedirectedKeysTest, DevNullEndsAtOnce) {
  const int fd = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(fd, 0);
  RedirectedKeys keys(fd);
  EXPECT_EQ(keys.poll(), std::nullopt);
  EXPECT_TRUE(keys.ended());
  EXPECT_EQ(keys.wait(), std::nullopt);
  ::close(fd);
}

}  // namespace
}  // namespace zb::test
