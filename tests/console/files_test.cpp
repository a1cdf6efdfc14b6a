#include "console/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <csignal>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/channel_rig.h"
#include "support/failure_of.h"
#include "support/memory_files.h"

namespace zb::test {
namespace {

// The channels on the real file layer; the working directory is `work` under a
// temporary directory mapped as drive D:, so that the directory above it is at hand.
class FilesTest : public ::testing::Test, protected ChannelRig {
 protected:
  FilesTest() : ChannelRig("work") {}
};

// The channels over files held in memory, for how bytes become lines.
class ChannelBytesTest : public ::testing::Test {
 protected:
  // The next line of channel `channel`.
  std::string read_line(int channel) {
    std::string line;
    files->read_text_line(Channel(channel), line);
    return line;
  }

  // The lines of a listing with the given bytes, read as the session reads them: into
  // one buffer that is used again for every line.
  std::vector<std::string> lines_of(const std::string& bytes) {
    disk.add("D:\\LIST.TXT", bytes);
    files->open_input("LIST.TXT", Channel(1));
    std::vector<std::string> lines;
    std::string line(3000, '#');
    while (!files->at_end(Channel(1))) {
      files->read_text_line(Channel(1), line);
      lines.push_back(line);
    }
    files->close_file(Channel(1));
    return lines;
  }

  // The same read as the listing loop reads them: each line seen where it lies, or
  // gathered into one room used again for every line.
  std::vector<std::string> lines_seen(const std::string& bytes) {
    struct Unwatched final : LineWatch {
      bool give_up(bool) override { return false; }
      bool line_at_hand() override { return false; }
    } unwatched;
    disk.add("D:\\LIST.TXT", bytes);
    files->open_input("LIST.TXT", Channel(1));
    std::vector<std::string> lines;
    std::string room(3000, '#');
    std::string_view line;
    while (files->read_text_line(Channel(1), room, line, unwatched) == Files::WatchedLine::line) {
      lines.emplace_back(line);
    }
    files->close_file(Channel(1));
    return lines;
  }

  RootOfD drives;
  MemoryFiles disk;
  std::unique_ptr<Files> files = std::make_unique<Files>(drives, disk);
};

TEST_F(ChannelBytesTest, LineEndsNulsAndTheEndOfFileByte) {
  using Lines = std::vector<std::string>;
  const std::string block(511, 'x');
  struct Case {
    std::string bytes;
    Lines lines;
  } cases[] = {
      {"A\r\nB\r\n", {"A", "B"}},
      {"A\rB", {"A", "B"}},
      {"A", {"A"}},
      {"", {}},
      {"\r\n", {""}},
      {"A\r\r\nB", {"A", "", "B"}},
      // A lone LF ends a line, as a Linux-made listing has it; LF CR stays in the line.
      {"A\nB\r", {"A", "B"}},
      {"A\n", {"A"}},
      {"A\nB\nC", {"A", "B", "C"}},
      {"A\n\nB\n", {"A", "", "B"}},
      {"A\r\nB\nC\rD", {"A", "B", "C", "D"}},  // mixed
      {"A\n\rB\rC", {"A\n\rB", "C"}},
      {"A\n\rB\n\rC", {"A\n\rB\n\rC"}},
      {"A\n\r\rB", {"A\n\r", "B"}},
      {"A\n\n\rB\r", {"A", "\n\rB"}},
      // NULs are dropped wherever they stand, between the bytes of a line end too.
      {std::string("A\0B\0\r", 5), {"AB"}},
      {std::string("A\n\0\rB\r", 6), {"A\n\rB"}},
      {std::string("A\r\0\nB", 5), {"A", "B"}},
      // A UTF-8 byte order mark at the start is no part of the first line.
      {"\xEF\xBB\xBF" "A\nB", {"A", "B"}},
      {"\xEF\xBB\xBF", {}},
      {"A\xEF\xBB\xBF", {"A\xEF\xBB\xBF"}},  // only at the start; and not code page 437
      // A line of UTF-8 text is read as its characters; a DOS line as its bytes.
      {"CAF\xC3\x89     TXT\n", {"CAF\x90     TXT"}},
      {"CAF\x90     TXT\r\n", {"CAF\x90     TXT"}},
      {"\xC3\x89\xE2\x82\xAC\n", {"\xC3\x89\xE2\x82\xAC"}},  // the euro has no form: bytes
      // A name padded by its bytes (column 9 a blank by bytes, not by characters): the
      // columns are counted in bytes, each field read as its characters.
      {"\xC3\x84RGER   TXT                  0 03-02-2001  4:05\r\n",
       {"\x8ERGER    TXT                  0 03-02-2001  4:05"}},
      {"\xC3\x84RGER    TXT         0 2001-02-03   4:05 \n", {"\x8ERGER    TXT         0 2001-02-03   4:05 "}},
      {"\xC3\x84       \xC3\x84" "B 1\n", {"\x8E        \x8E" "B  1"}},
      // A character across columns 12 and 13 goes with what follows the extension.
      {"\xC3\x84       AB\xC3\x84 1\n", {"\x8E        AB\x8E 1"}},
      // Code page 437 stays as it is, whatever its column 9.
      {"\x8E" "RGER   TXT\r\n", {"\x8E" "RGER   TXT"}},
      // Nothing after the first 1Ah is read.
      {"A\r\n\x1A" "B\r\n", {"A"}},
      {"A\x1A", {"A"}},
      {"\x1A", {}},
      {"A\r\x1A\r\n", {"A"}},
      {"A\r\n\r\n\x1A", {"A", ""}},
      // Lines and line ends across the 512-byte blocks.
      {block + "\r\nB", {block, "B"}},
      {block + "y\x1A", {block + "y"}},
      {block + "\r\x1A", {block}},
      {std::string(1500, 'z') + "\r\n", {std::string(1500, 'z')}},
  };
  for (const auto& c : cases) {
    Lines got;
    EXPECT_EQ(failure_of([&] { got = lines_of(c.bytes); }), failure::none) << ::testing::PrintToString(c.bytes);
    EXPECT_EQ(got, c.lines) << ::testing::PrintToString(c.bytes);
  }
}

// The lines of a disk file's `bytes` by the rules, taken a byte at a time: the data end
// at the first 1Ah; NULs are dropped wherever they stand; a CR ends a line, with the LF
// after it; a LF ends one unless a CR follows it, when the pair stays in the line (NULs
// between the two bytes dropped either way). A line of UTF-8 text comes as its
// characters: here only the \xC3\x89 of the cases, which is \x90.
std::vector<std::string> lines_by_bytes(std::string_view bytes) {
  bytes = bytes.substr(0, bytes.find('\x1A'));
  std::vector<std::string> lines;
  std::string line;
  bool started = false;  // a byte (a NUL too) has been taken since the last line end
  std::size_t i = 0;
  const auto skip_nuls = [&] {
    while (i < bytes.size() && bytes[i] == '\0') ++i;
  };
  const auto end_line = [&] {
    for (std::size_t at; (at = line.find("\xC3\x89")) != std::string::npos;) line.replace(at, 2, "\x90");
    lines.push_back(line);
    line.clear();
    started = false;
  };
  while (i < bytes.size()) {
    const char b = bytes[i++];
    started = true;
    if (b == '\0') continue;
    if (b == '\r') {
      skip_nuls();
      if (i < bytes.size() && bytes[i] == '\n') ++i;
      end_line();
    } else if (b == '\n') {
      skip_nuls();
      if (i < bytes.size() && bytes[i] == '\r') {
        ++i;
        line += "\n\r";
      } else {
        end_line();
      }
    } else {
      line += b;
    }
  }
  if (started) end_line();
  return lines;
}

// Every kind of byte that ends, breaks or stays in a line, at every place of a line
// (every place in the words the reader looks at) around the ends of the first 512-byte
// blocks, read as a program reads them and as the listing loop does (each line seen
// where it lies, or gathered), and as the rules say a byte at a time.
TEST_F(ChannelBytesTest, EveryLineEndAtEveryPlaceAcrossTheBlocksIsReadAsByteByByte) {
  const std::string kinds[] = {"\r\n", "\r", "\n", "\n\r", std::string("\0", 1), std::string("\r\0\n", 3),
                               std::string("\n\0\r", 3), std::string("\r\0", 2), "\r\r\n", "\n\n",
                               "\x1A", "\t", "\x1B\x7F ", "\xC3\x89", "\xFF", std::string("\0\xC3\x89\0", 4)};
  std::string filler;
  for (int i = 0; i < 1200; ++i) filler += static_cast<char>('a' + i % 26);
  int cases = 0;
  for (const std::string& kind : kinds) {
    for (std::size_t before : {0, 1, 7, 8, 9, 15, 16, 17, 40}) {
      for (std::size_t at = 480; at <= 1040; at = at == 545 ? 1000 : at + 1) {
        // A first line of `before` bytes, then one that holds the kind at `at`, and the
        // kind again at the start and at the end of a line after it.
        const std::string bytes = filler.substr(0, before) + "\r\n" + filler.substr(0, at - before) + kind +
                                  filler.substr(0, 30) + "\r\n" + kind + "Z" + "\n" + "Y" + kind;
        const std::vector<std::string> want = lines_by_bytes(bytes);
        EXPECT_EQ(lines_of(bytes), want) << ::testing::PrintToString(bytes);
        EXPECT_EQ(lines_seen(bytes), want) << ::testing::PrintToString(bytes);
        ++cases;
      }
    }
  }
  EXPECT_GT(cases, 10000);
}

// A watch that gives the line up at its `at`-th refill, counting them; or, when
// `unread`, once a line is at hand.
struct RefillWatch final : LineWatch {
  explicit RefillWatch(int at, bool unread = false) : at(at), unread(unread) {}
  bool give_up(bool begins) override {
    if (begins) ++lines;
    return ++refills == at;
  }
  bool line_at_hand() override {
    ++at_hand;
    return unread;
  }
  int at;
  bool unread;
  int refills = 0;
  int lines = 0;
  int at_hand = 0;
};

using Watched = Files::WatchedLine;

// A watched read is asked before every refill of the listing's buffer, and only then:
// a line given up ends the read, and what follows is read on as ever.
TEST_F(ChannelBytesTest, AWatchedLineIsAskedAtEveryRefillAndGivenUpWhenItSays) {
  const std::string long_line(3 * Files::disk_buffer_size, 'L');
  disk.add("D:\\LIST.TXT", "ONE\r\n" + long_line + "\r\nTWO\r\n");
  files->open_input("LIST.TXT", Channel(1));
  ASSERT_FALSE(files->at_end(Channel(1)));  // the first buffer is filled here
  RefillWatch never(0);
  std::string room;
  std::string_view seen;
  EXPECT_EQ(files->read_text_line(Channel(1), room, seen, never), Watched::line);
  EXPECT_EQ(seen, "ONE");
  EXPECT_EQ(room, "");  // seen where it lies
  EXPECT_EQ(never.refills, 0);  // the line lay in the buffer
  EXPECT_EQ(never.lines, 0);  // and took no time to wait for
  EXPECT_EQ(never.at_hand, 1);
  RefillWatch second(2);
  EXPECT_EQ(files->read_text_line(Channel(1), room, seen, second), Watched::given_up);
  EXPECT_EQ(second.refills, 2);
  EXPECT_EQ(second.lines, 1);
  const std::string part = room;  // what had come of it
  EXPECT_LT(part.size(), long_line.size());
  // An unwatched read goes on where the watched one stopped.
  std::string line;
  files->read_text_line(Channel(1), line);
  EXPECT_EQ(part + line, long_line);
  // A line given up as it comes to hand is left unread.
  RefillWatch unread(0, true);
  EXPECT_EQ(files->read_text_line(Channel(1), room, seen, unread), Watched::given_up);
  EXPECT_EQ(unread.at_hand, 1);
  EXPECT_EQ(read_line(1), "TWO");
  // At the end no line comes to hand.
  EXPECT_EQ(files->read_text_line(Channel(1), room, seen, unread), Watched::end);
  EXPECT_EQ(unread.at_hand, 1);
  files->close_file(Channel(1));
}

// A line that a block ends, given up at the refill that would go on with it, leaves what
// was read of it in the room, and the read after goes on with the rest.
TEST_F(ChannelBytesTest, ALineGivenUpAtTheBlockItGoesOnInHoldsWhatWasRead) {
  const std::string head(Files::disk_buffer_size - 5, 'H');
  disk.add("D:\\LIST.TXT", "A\r\n" + head + "TAIL\r\nB\r\n");
  files->open_input("LIST.TXT", Channel(1));
  RefillWatch never(0);
  RefillWatch first(1);
  std::string room;
  std::string_view seen;
  ASSERT_EQ(files->read_text_line(Channel(1), room, seen, never), Watched::line);
  EXPECT_EQ(seen, "A");
  EXPECT_EQ(files->read_text_line(Channel(1), room, seen, first), Watched::given_up);
  EXPECT_EQ(first.refills, 1);
  EXPECT_EQ(room, head + "TA");  // the first block's part
  EXPECT_EQ(read_line(1), "IL");
  EXPECT_EQ(read_line(1), "B");
  files->close_file(Channel(1));
}

TEST_F(ChannelBytesTest, ReadingPastTheEndAndOverlongLines) {
  disk.add("D:\\LIST.TXT", "A\r\n");
  files->open_input("list.txt", Channel(1));
  EXPECT_EQ(read_line(1), "A");
  EXPECT_TRUE(files->at_end(Channel(1)));
  EXPECT_EQ(failure_of([&] { read_line(1); }), failure::input_past_end);
  files->close_file(Channel(1));

  disk.add("D:\\LONG.TXT", std::string(32767, 'a') + "\r" + std::string(32768, 'b') + "\r");
  files->open_input("LONG.TXT", Channel(1));
  EXPECT_EQ(read_line(1).size(), 32767u);
  EXPECT_EQ(failure_of([&] { read_line(1); }), failure::illegal_function_call);
  // The channel stays open after a failed read.
  EXPECT_FALSE(files->at_end(Channel(1)));
  files->close_file(Channel(1));
  // The byte that makes a line too long is the last one taken, NUL bytes not counted.
  disk.add("D:\\LONG2.TXT", std::string(20000, 'c') + std::string(3, '\0') + std::string(20000, 'd') + "\r\nE\r\n");
  files->open_input("LONG2.TXT", Channel(1));
  std::string line;
  EXPECT_EQ(failure_of([&] { files->read_text_line(Channel(1), line); }), failure::illegal_function_call);
  // A buffer used again after a failed read holds the next line only.
  files->read_text_line(Channel(1), line);
  EXPECT_EQ(line, std::string(40000 - 32768, 'd'));
  EXPECT_EQ(read_line(1), "E");
}

// A pipe whose writer stays open and says nothing, in the middle of a line and before
// the next one: the watch is asked while the read waits, and the wait is given up when
// it says. What the writer sends later is read on as ever.
TEST_F(FilesTest, ASilentWriterIsWaitedForOnlyAsLongAsTheWatchAllows) {
  ASSERT_EQ(::mkfifo(dir.at("work/LIST.FIF").c_str(), 0666), 0);
  const int writer = ::open(dir.at("work/LIST.FIF").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  files->open_input("LIST.FIF", Channel(1));
  ASSERT_EQ(::write(writer, "ONE\r\nTW", 7), 7);
  std::string room;
  std::string_view seen;
  RefillWatch never(0);
  EXPECT_EQ(files->read_text_line(Channel(1), room, seen, never), Watched::line);
  EXPECT_EQ(seen, "ONE");
  RefillWatch third(3);
  EXPECT_EQ(files->read_text_line(Channel(1), room, seen, third), Watched::given_up);
  EXPECT_EQ(room, "TW");
  EXPECT_EQ(third.refills, 3);
  RefillWatch between(2);
  EXPECT_EQ(files->read_text_line(Channel(1), room, seen, between), Watched::given_up);
  EXPECT_EQ(between.refills, 2);
  EXPECT_EQ(between.at_hand, 0);  // no line came to hand
  ASSERT_EQ(::write(writer, "O\r\n", 3), 3);
  ::close(writer);
  EXPECT_EQ(files->read_text_line(Channel(1), room, seen, never), Watched::line);
  EXPECT_EQ(seen, "O");
  EXPECT_TRUE(files->at_end(Channel(1)));
  files->close_file(Channel(1));
}

// The wait for a line's first byte and the line's read are each timed as one line's:
// a line that first waited and then waits again in its read begins twice.
TEST_F(FilesTest, TheWaitBeforeALineAndItsReadBeginEachOnce) {
  ASSERT_EQ(::mkfifo(dir.at("work/LIST.FIF").c_str(), 0666), 0);
  const int writer = ::open(dir.at("work/LIST.FIF").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  files->open_input("LIST.FIF", Channel(1));
  ASSERT_EQ(::write(writer, "PART", 4), 4);
  RefillWatch third(3);
  std::string room;
  std::string_view seen;
  EXPECT_EQ(files->read_text_line(Channel(1), room, seen, third), Watched::given_up);
  EXPECT_EQ(third.lines, 2);  // the wait for "PART", then the wait for the rest of it
  EXPECT_EQ(third.at_hand, 1);
  EXPECT_EQ(room, "PART");
  ::close(writer);
  files->close_file(Channel(1));
}

TEST_F(FilesTest, ChannelNumbersAndModes) {
  dir.write("work/LIST.TXT", "A\r\n");
  EXPECT_EQ(failure_of([&] { files->at_end(Channel(1)); }), failure::bad_file_name_or_number);
  EXPECT_EQ(failure_of([&] { read_line(1); }), failure::bad_file_name_or_number);
  EXPECT_EQ(failure_of([&] { files->open_input("LIST.TXT", Channel(0)); }), failure::bad_file_name_or_number);
  EXPECT_EQ(failure_of([&] { files->open_input("LIST.TXT", Channel(256)); }), failure::bad_file_name_or_number);
  EXPECT_EQ(failure_of([&] { files->open_output("X", Channel(0)); }), failure::bad_file_name_or_number);
  EXPECT_EQ(failure_of([&] { files->open_input("", Channel(1)); }), failure::bad_file_name_or_number);
  EXPECT_EQ(failure_of([&] { files->open_output("", Channel(3)); }), failure::bad_file_name_or_number);
  files->open_input("LIST.TXT", Channel(255));
  EXPECT_EQ(failure_of([&] { files->open_input("LIST.TXT", Channel(255)); }), failure::file_already_open);
  // Reading does not care whether the file is open elsewhere.
  files->open_input("LIST.TXT", Channel(2));
  files->open_output("NEW.TXT", Channel(3));
  EXPECT_EQ(failure_of([&] { files->at_end(Channel(3)); }), failure::bad_file_mode);
  EXPECT_EQ(failure_of([&] { files->open_output("OTHER.TXT", Channel(3)); }), failure::file_already_open);
  files->close_file(Channel(3));
  files->close_file(Channel(3));  // not open: nothing happens
  files->close_file(Channel(0));
  files->close_file(Channel(999));
  files->close_all_files();
  EXPECT_EQ(failure_of([&] { files->at_end(Channel(255)); }), failure::bad_file_name_or_number);
}

// A channel read and then closed, or opened again for writing or as the keyboard, is
// checked as ever: reading it before never vouches for it after.
TEST_F(FilesTest, AChannelReadBeforeIsCheckedAgainOnceClosed) {
  dir.write("work/LIST.TXT", "A\r\nB\r\n");
  files->open_input("LIST.TXT", Channel(4));
  EXPECT_EQ(read_line(4), "A");
  files->close_file(Channel(4));
  EXPECT_EQ(failure_of([&] { files->at_end(Channel(4)); }), failure::bad_file_name_or_number);
  EXPECT_EQ(failure_of([&] { read_line(4); }), failure::bad_file_name_or_number);
  files->open_input("LIST.TXT", Channel(4));
  EXPECT_EQ(read_line(4), "A");
  files->close_all_files();
  EXPECT_EQ(failure_of([&] { read_line(4); }), failure::bad_file_name_or_number);
  files->open_output("NEW.TXT", Channel(4));
  EXPECT_EQ(failure_of([&] { files->at_end(Channel(4)); }), failure::bad_file_mode);
  files->close_file(Channel(4));
  files->open_input("KYBD:", Channel(4));
  EXPECT_EQ(failure_of([&] { files->at_end(Channel(4)); }), failure::illegal_function_call);
  files->close_file(Channel(4));
}

TEST_F(FilesTest, EntriesAreMadeEmptyAndExistingOnesCutAtClose) {
  dir.write("work/OLD.TXT", "data");
  ::chmod(dir.at("work/OLD.TXT").c_str(), 0640);
  files->open_output("new.txt", Channel(3));
  files->close_file(Channel(3));
  files->open_output("OLD.TXT", Channel(3));
  EXPECT_EQ(dir.size("work/OLD.TXT"), 4) << "cut before close";
  files->close_file(Channel(3));
  EXPECT_EQ(dir.size("work/OLD.TXT"), 0);
  struct stat st {};
  ::stat(dir.at("work/OLD.TXT").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0640u) << "an existing file keeps its attributes";
  // The same name twice: one file, still empty.
  files->open_output("NEW.TXT", Channel(3));
  files->close_file(Channel(3));
  EXPECT_EQ(dir.listing("work"), "NEW.TXT OLD.TXT");
  EXPECT_EQ(dir.size("work/NEW.TXT"), 0);
  // A pending cut is carried out by close_all_files too.
  dir.write("work/OLD.TXT", "again");
  files->open_output("OLD.TXT", Channel(3));
  files->close_all_files();
  EXPECT_EQ(dir.size("work/OLD.TXT"), 0);
}

TEST_F(FilesTest, TheListingIsNeverCut) {
  dir.write("work/LIST.TXT", "LIST    TXT\r\n");
  ::link(dir.at("work/LIST.TXT").c_str(), dir.at("work/ALIAS.TXT").c_str());
  files->open_input("list.txt", Channel(1));
  EXPECT_EQ(failure_of([&] { files->open_output("LIST.TXT", Channel(3)); }), failure::file_already_open);
  EXPECT_EQ(failure_of([&] { files->open_output("ALIAS.TXT", Channel(3)); }), failure::file_already_open);
  EXPECT_EQ(dir.read("work/LIST.TXT"), "LIST    TXT\r\n");
  files->close_file(Channel(1));
  // The DIR line of a listing without extension names it under another text.
  dir.write("work/README", "README\r\n");
  files->open_input("README", Channel(1));
  EXPECT_EQ(failure_of([&] { files->open_output("README.   ", Channel(3)); }), failure::file_already_open);
  EXPECT_EQ(dir.read("work/README"), "README\r\n");
  // The failed opens left channel 3 free.
  files->open_output("OTHER", Channel(3));
  // A file made on a channel is recognised under another spelling while open.
  EXPECT_EQ(failure_of([&] { files->open_output("OTHER.", Channel(4)); }), failure::file_already_open);
  // The listing is found on any channel, also after channels above or below it closed.
  files->open_input("list.txt", Channel(255));
  EXPECT_EQ(failure_of([&] { files->open_output("ALIAS.TXT", Channel(2)); }), failure::file_already_open);
  files->close_file(Channel(255));
  files->open_input("list.txt", Channel(200));
  files->close_file(Channel(3));
  EXPECT_EQ(failure_of([&] { files->open_output("ALIAS.TXT", Channel(2)); }), failure::file_already_open);
  EXPECT_EQ(dir.read("work/LIST.TXT"), "LIST    TXT\r\n");
  files->close_all_files();
}

// A file the program holds beside the channels (the sound it records) is refused as
// the listing is, under any of its names, to entries and to a listing alike.
TEST_F(FilesTest, AGuardedFileIsNeverCutNorRead) {
  dir.write("work/OUT.WAV", "RIFF, a recording");
  ::link(dir.at("work/OUT.WAV").c_str(), dir.at("work/ALIAS.WAV").c_str());
  const int held = ::open(dir.at("work/OUT.WAV").c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  files->guard(HostFile{held});
  for (const char* name : {"OUT.WAV", "out.wav", "ALIAS.WAV"}) {
    EXPECT_EQ(open_failure(name, true), failure::file_already_open) << name;
    EXPECT_EQ(open_failure(name, false), failure::file_already_open) << name;
  }
  EXPECT_EQ(dir.read("work/OUT.WAV"), "RIFF, a recording");
  EXPECT_EQ(open_failure("OTHER.WAV", true), failure::none) << "the refusals left channel 3 free";
  ::close(held);
}

TEST_F(FilesTest, DeviceNames) {
  const std::string before = dir.listing("work");
  struct Case {
    const char* name;
    bool output;
    Failure failure;
  } cases[] = {
      {"SCRN:.   ", true, failure::none},  {"cons:X.TXT", true, failure::none}, {"KYBD:.", true, failure::bad_file_mode},
      {"LPT1:.", true, failure::bad_file_name},    {"LPT2:XYZ", true, failure::bad_file_name},  {"LPT3:", true, failure::device_unavailable},
      {"lpt1: bin ", true, failure::device_unavailable}, {"COM1:.", true, failure::bad_file_name},   {"COM2:9600", true, failure::device_unavailable},
      {"COM1:,N", true, failure::device_unavailable},   {"PIPE:", true, failure::device_unavailable},     {"SCRN:", false, failure::bad_file_mode},
      {"CONS:", false, failure::bad_file_mode},    {"LPT1:", false, failure::bad_file_mode},    {"COM1:", false, failure::device_unavailable},
      {"PIPE:", false, failure::device_unavailable},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(open_failure(c.name, c.output), c.failure)
        << c.name << (c.output ? " for output" : " for input");
  }
  EXPECT_EQ(dir.listing("work"), before) << "devices create nothing";
  // Channel checks come before the device's own.
  EXPECT_EQ(failure_of([&] { files->open_output("KYBD:", Channel(0)); }), failure::bad_file_name_or_number);
  files->open_output("SCRN:", Channel(3));
  EXPECT_EQ(failure_of([&] { files->open_output("PIPE:", Channel(3)); }), failure::file_already_open);
  files->close_file(Channel(3));
  // The keyboard opens as a listing, and its first test for the end fails.
  files->open_input("KYBD:", Channel(1));
  EXPECT_EQ(failure_of([&] { files->at_end(Channel(1)); }), failure::illegal_function_call);
  files->close_file(Channel(1));
}

TEST_F(FilesTest, EntriesOutsideTheWorkingDirectoryAreRefusedBeforeAnyOpen) {
  const std::string before = dir.listing();
  const char* names[] = {"..\\X.TXT", "\\X.TXT", "D:\\X.TXT", "/X.TXT", "C:\\TMP\\X.TXT",
                         "SUB\\..\\..\\X"};
  for (const char* name : names) {
    const std::uint64_t calls = sys.calls();
    EXPECT_EQ(failure_of([&] { files->open_output(name, Channel(3)); }), failure::bad_file_name) << name;
    EXPECT_EQ(sys.calls(), calls) << name << ": nothing may be opened";
  }
  EXPECT_EQ(dir.listing(), before);
  // A path from the root that leads into the working directory is inside it.
  files->open_output("D:\\WORK\\IN.TXT", Channel(3));
  files->close_file(Channel(3));
  EXPECT_TRUE(dir.exists("work/IN.TXT"));
  // The listing may come from anywhere.
  dir.write("OUT.LST", "A\r\n");
  files->open_input("..\\out.lst", Channel(1));
  EXPECT_EQ(read_line(1), "A");
}

// A pipe whose writer has not come yet is waited for as a silent writer is, until the
// watch gives the wait up; a writer that comes later is read, and one that came and
// went is the end.
TEST_F(FilesTest, APipeWaitsForItsWriter) {
  ASSERT_EQ(::mkfifo(dir.at("work/LIST.FIF").c_str(), 0666), 0);
  files->open_input("LIST.FIF", Channel(1));
  RefillWatch second(2);
  std::string room;
  std::string_view seen;
  EXPECT_EQ(files->read_text_line(Channel(1), room, seen, second), Watched::given_up) << "no writer yet";
  EXPECT_EQ(second.refills, 2);
  const int writer = ::open(dir.at("work/LIST.FIF").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(::write(writer, "LATE\r\n", 6), 6);
  ::close(writer);
  RefillWatch never(0);
  EXPECT_EQ(files->read_text_line(Channel(1), room, seen, never), Watched::line);
  EXPECT_EQ(seen, "LATE");
  EXPECT_EQ(files->read_text_line(Channel(1), room, seen, never), Watched::end) << "the writer came and went";
  files->close_file(Channel(1));
  // A writer that came and went without a word: the end at once, the listing empty.
  files->open_input("LIST.FIF", Channel(1));
  ::close(::open(dir.at("work/LIST.FIF").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
  EXPECT_EQ(files->read_text_line(Channel(1), room, seen, never), Watched::end);
  files->close_file(Channel(1));
}

}  // namespace
}  // namespace zb::test
