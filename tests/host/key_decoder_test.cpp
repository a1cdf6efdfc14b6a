// Terminal bytes to PC key events: every sequence of the terminals we know, whole and
// split at every offset, the wait for the rest of a sequence, pastes and UTF-8.
#include "host/terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "console/cp437.h"

namespace zb::test {
namespace {

KeyEvent ch(std::uint8_t c) { return KeyEvent::character(c); }
KeyEvent ext(std::uint8_t c) { return KeyEvent::extended(c); }

std::string describe(const std::vector<KeyEvent>& events) {
  std::string s;
  for (const KeyEvent& e : events) {
    if (e.is_break) s += "[break]";
    else if (e.ch) s += "[ch " + std::to_string(e.ch) + "]";
    else s += "[ext " + std::to_string(e.ext) + "]";
  }
  return s;
}

std::string printable(std::string_view bytes) {
  std::string s;
  for (unsigned char c : bytes) {
    if (c == 0x1B) s += "ESC";
    else if (c < 0x20 || c >= 0x7F) s += "\\x" + std::to_string(c);
    else s += static_cast<char>(c);
  }
  return s;
}

// `typed` fed in two parts cut at `cut`, each part decoded as it comes: the events and
// the count of the terminal's answers met.
std::pair<std::string, std::size_t> decoded_in_two(const std::string& typed, std::size_t cut) {
  KeyDecoder d;
  std::vector<KeyEvent> out;
  d.feed(typed.substr(0, cut));
  d.decode(out, false);
  d.feed(typed.substr(cut));
  d.decode(out, false);
  const std::size_t answers = d.take_answers();
  EXPECT_EQ(d.take_answers(), 0u) << "answers are taken once";
  return {describe(out), answers};
}

struct Case {
  std::string bytes;
  std::vector<KeyEvent> events;
};

// Every complete input, with the events it must give without any waiting.
const std::vector<Case>& cases() {
  static const std::vector<Case> table = {
      // Character keys, Ctrl with letters, the bytes with a PC meaning of their own.
      {"a", {ch('a')}},
      {"Z", {ch('Z')}},
      {"\r", {ch(13)}},
      {"\n", {ch(10)}},
      {"\t", {ch(9)}},
      {"\x03", {ch(3)}},
      {"\x15", {ch(21)}},
      {"\x14", {ch(20)}},
      {std::string(1, '\0'), {ext(3)}},  // Ctrl-2, Ctrl-Space
      {"\x7F", {ch(8)}},                 // Backspace
      {"\x08", {ch(8)}},                 // Ctrl-H, Ctrl-Backspace, or Backspace as BS
      // xterm family, tmux, screen: F1-F12 alone and with Shift, Ctrl, Alt.
      {"\033OP", {ext(59)}},
      {"\033OQ", {ext(60)}},
      {"\033OR", {ext(61)}},
      {"\033OS", {ext(62)}},
      {"\033[15~", {ext(63)}},
      {"\033[17~", {ext(64)}},
      {"\033[18~", {ext(65)}},
      {"\033[19~", {ext(66)}},
      {"\033[20~", {ext(67)}},
      {"\033[21~", {ext(68)}},
      {"\033[23~", {ext(133)}},
      {"\033[24~", {ext(134)}},
      {"\033[1;2P", {ext(84)}},
      {"\033[1;2Q", {ext(85)}},
      {"\033[1;2R", {ext(86)}},
      {"\033[1;2S", {ext(87)}},
      {"\033[15;2~", {ext(88)}},
      {"\033[17;2~", {ext(89)}},
      {"\033[18;2~", {ext(90)}},
      {"\033[19;2~", {ext(91)}},
      {"\033[20;2~", {ext(92)}},
      {"\033[21;2~", {ext(93)}},
      {"\033[23;2~", {ext(135)}},
      {"\033[24;2~", {ext(136)}},
      {"\033[1;5P", {ext(94)}},
      {"\033[1;5S", {ext(97)}},
      {"\033[15;5~", {ext(98)}},
      {"\033[21;5~", {ext(103)}},
      {"\033[23;5~", {ext(137)}},
      {"\033[24;5~", {ext(138)}},
      {"\033[1;3P", {ext(104)}},
      {"\033[1;3S", {ext(107)}},
      {"\033[15;3~", {ext(108)}},
      {"\033[21;3~", {ext(113)}},
      {"\033[23;3~", {ext(139)}},
      {"\033[24;3~", {ext(140)}},
      {"\033[1;6P", {ext(94)}},   // Ctrl outranks Shift
      {"\033[1;7P", {ext(104)}},  // Alt outranks Ctrl
      {"\033[1;9P", {ext(104)}},  // Meta counts as Alt
      {"\033O2P", {ext(84)}},     // older xterm and konsole
      {"\033O5S", {ext(97)}},
      // Cursor keys, normal and application mode, with modifiers.
      {"\033[A", {ext(72)}},
      {"\033[B", {ext(80)}},
      {"\033[C", {ext(77)}},
      {"\033[D", {ext(75)}},
      {"\033OA", {ext(72)}},
      {"\033OB", {ext(80)}},
      {"\033OC", {ext(77)}},
      {"\033OD", {ext(75)}},
      {"\033[1;2A", {ext(72)}},
      {"\033[1;5D", {ext(115)}},
      {"\033[1;5C", {ext(116)}},
      {"\033[1;5A", {ext(141)}},  // Ctrl-Up: discarded by the keyboard operations
      {"\033[1;5B", {ext(145)}},
      {"\033[1;3A", {ext(152)}},
      {"\033[H", {ext(71)}},
      {"\033[F", {ext(79)}},
      {"\033OH", {ext(71)}},
      {"\033OF", {ext(79)}},
      {"\033[1;5H", {ext(119)}},
      {"\033[1;5F", {ext(117)}},
      {"\033[1;3H", {ext(151)}},
      {"\033[2~", {ext(82)}},
      {"\033[3~", {ext(83)}},
      {"\033[5~", {ext(73)}},
      {"\033[6~", {ext(81)}},
      {"\033[5;5~", {ext(132)}},
      {"\033[6;5~", {ext(118)}},
      {"\033[3;5~", {ext(147)}},
      {"\033[2;3~", {ext(162)}},
      {"\033[E", {ext(76)}},
      {"\033OE", {ext(76)}},
      {"\033[Z", {ext(15)}},
      // tmux, screen and the Linux console: Home and End as 1~ and 4~.
      {"\033[1~", {ext(71)}},
      {"\033[4~", {ext(79)}},
      {"\033[1;5~", {ext(119)}},
      {"\033[4;5~", {ext(117)}},
      // rxvt.
      {"\033[11~", {ext(59)}},
      {"\033[12~", {ext(60)}},
      {"\033[13~", {ext(61)}},
      {"\033[14~", {ext(62)}},
      {"\033[25~", {ext(86)}},
      {"\033[26~", {ext(87)}},
      {"\033[28~", {ext(88)}},
      {"\033[29~", {ext(89)}},
      {"\033[31~", {ext(90)}},
      {"\033[32~", {ext(91)}},
      {"\033[33~", {ext(92)}},
      {"\033[34~", {ext(93)}},
      {"\033[11^", {ext(94)}},
      {"\033[21^", {ext(103)}},
      {"\033[23^", {ext(137)}},
      {"\033[24^", {ext(138)}},
      {"\033[25^", {ext(96)}},  // Ctrl-Shift-F3: Ctrl-F3
      {"\033[23$", {ext(135)}},
      {"\033[24$", {ext(136)}},
      {"\033[7~", {ext(71)}},
      {"\033[8~", {ext(79)}},
      {"\033[7^", {ext(119)}},
      {"\033[8^", {ext(117)}},
      {"\033[5^", {ext(132)}},
      {"\033[6^", {ext(118)}},
      {"\033[3$", {ext(83)}},
      {"\033[a", {ext(72)}},
      {"\033[d", {ext(75)}},
      {"\033Oa", {ext(141)}},
      {"\033Od", {ext(115)}},
      {"\033Oc", {ext(116)}},
      {"\033\033[A", {ext(152)}},     // Alt-Up
      {"\033\033[11~", {ext(104)}},   // Alt-F1
      {"\033\033OP", {ext(104)}},
      // The Linux console.
      {"\033[[A", {ext(59)}},
      {"\033[[B", {ext(60)}},
      {"\033[[C", {ext(61)}},
      {"\033[[D", {ext(62)}},
      {"\033[[E", {ext(63)}},
      {"\033[G", {ext(76)}},
      // The keypad in application mode.
      {"\033Op", {ch('0')}},
      {"\033Oy", {ch('9')}},
      {"\033Oj", {ch('*')}},
      {"\033Om", {ch('-')}},
      {"\033On", {ch('.')}},
      {"\033OM", {ch(13)}},
      // Alt with a character key.
      {"\033q", {ext(16)}},
      {"\033p", {ext(25)}},
      {"\033a", {ext(30)}},
      {"\033L", {ext(38)}},
      {"\033z", {ext(44)}},
      {"\033m", {ext(50)}},
      {"\0331", {ext(120)}},
      {"\0339", {ext(128)}},
      {"\0330", {ext(129)}},
      {"\033-", {ext(130)}},
      {"\033=", {ext(131)}},
      {"\033!", {ext(120)}},
      {"\033\r", {ext(28)}},    // Alt-Enter: discarded by the keyboard operations
      {"\033\x7F", {ext(14)}},  // Alt-Backspace
      {"\033\t", {ext(165)}},
      {"\033\x01", {ch(27), ch(1)}},  // Esc, then Ctrl-A
      {"\033\033x", {ch(27), ext(45)}},
      // UTF-8: the code page 437 character, or a key to discard.
      {"\xC3\xA9", {ch(0x82)}},          // é
      {"\xC2\xBD", {ch(0xAB)}},          // ½
      {"\xE2\x98\xBA", {ch(0x01)}},      // ☺
      {"\xE2\x96\x88", {ch(0xDB)}},      // █
      {"\xC2\xA0", {ch(0xFF)}},          // no-break space
      {"\xC2\xB2", {ch(253)}},           // ², which the keyboard operations discard
      {"\xE2\x82\xAC", {ext(0)}},        // € has no code page 437 form
      {"\xF0\x9F\x98\x80", {ext(0)}},
      {"\xFF" "a", {ch('a')}},           // a byte that is no UTF-8 is dropped
      {"\xC0\xAF" "b", {ch('b')}},       // overlong form
      {"\xED\xA0\x80" "c", {ch('c')}},   // surrogate
      // Sequences of no meaning here are dropped whole.
      {"\033[99~x", {ch('x')}},
      {"\033[?1;2cy", {ch('y')}},
      {"\033[[Zq", {ch('q')}},
      {"\033OZw", {ch('w')}},
      // Bracketed paste: text, never keys; its control bytes are dropped.
      {"\033[200~ab\r\n\tc\033[201~d", {ch('a'), ch('b'), ch('c'), ch('d')}},
      {"\033[200~\033[A\xC3\xA9\033[201~\r", {ch('['), ch('A'), ch(0x82), ch(13)}},
      // Type-ahead keeps its order.
      {"ab\033[Ac\033OPd", {ch('a'), ch('b'), ext(72), ch('c'), ext(59), ch('d')}},
  };
  return table;
}

std::vector<KeyEvent> decode_all(const std::vector<std::string>& reads, bool settle_at_end) {
  KeyDecoder d;
  std::vector<KeyEvent> out;
  for (const std::string& r : reads) {
    d.feed(r);
    d.decode(out, false);
  }
  if (settle_at_end) d.decode(out, true);
  return out;
}

TEST(KeyDecoderTest, EverySequenceWholeGivesItsKeys) {
  for (const Case& c : cases()) {
    KeyDecoder d;
    std::vector<KeyEvent> out;
    d.feed(c.bytes);
    d.decode(out, false);
    EXPECT_EQ(describe(out), describe(c.events)) << printable(c.bytes);
    EXPECT_FALSE(d.has_partial()) << printable(c.bytes);
  }
}

TEST(KeyDecoderTest, EverySequenceSplitAtEveryOffsetGivesTheSameKeys) {
  for (const Case& c : cases()) {
    for (std::size_t at = 1; at < c.bytes.size(); ++at) {
      const auto out = decode_all({c.bytes.substr(0, at), c.bytes.substr(at)}, false);
      EXPECT_EQ(describe(out), describe(c.events)) << printable(c.bytes) << " split at " << at;
    }
    // One byte per read, as a slow link delivers them.
    std::vector<std::string> bytes;
    for (char b : c.bytes) bytes.emplace_back(1, b);
    EXPECT_EQ(describe(decode_all(bytes, false)), describe(c.events)) << printable(c.bytes);
  }
}

TEST(KeyDecoderTest, IncompleteSequencesWaitAndSettleWhenTheWaitExpires) {
  const struct {
    std::string bytes;
    std::vector<KeyEvent> settled;
  } cases[] = {
      {"\033", {ch(27)}},                 // the Esc key
      {"\033\033", {ch(27), ch(27)}},
      {"\033[", {ext(26)}},               // Alt-[ typed alone
      {"\033O", {ext(24)}},               // Alt-O typed alone
      {"\033[1;5", {}},                   // a broken sequence is dropped
      {"\033[15", {}},
      {"\033[[", {}},
      {"\033\033[", {ch(27), ext(26)}},
      {"a\033", {ch('a'), ch(27)}},
      {"\xC3", {}},                       // half a character
      {"\033[200~x\033[20", {ch('x'), ch('['), ch('2'), ch('0')}},
  };
  for (const auto& c : cases) {
    KeyDecoder d;
    std::vector<KeyEvent> out;
    d.feed(c.bytes);
    d.decode(out, false);
    EXPECT_TRUE(d.has_partial()) << printable(c.bytes);
    d.decode(out, true);
    EXPECT_FALSE(d.has_partial()) << printable(c.bytes);
    EXPECT_EQ(describe(out), describe(c.settled)) << printable(c.bytes);
  }
}

TEST(KeyDecoderTest, ResultsTellHowManyBytesWereUsed) {
  EXPECT_EQ(decode_key("", false, false).status, DecodeStatus::need_more);
  EXPECT_EQ(decode_key("", false, true).status, DecodeStatus::need_more);
  EXPECT_EQ(decode_key("\033", false, false), (DecodeResult{DecodeStatus::need_more, 0, {}}));
  EXPECT_EQ(decode_key("\033", false, true), (DecodeResult{DecodeStatus::key, 1, ch(27)}));
  EXPECT_EQ(decode_key("\033[1;5Dx", false, false), (DecodeResult{DecodeStatus::key, 6, ext(115)}));
  EXPECT_EQ(decode_key("\033[99~", false, false), (DecodeResult{DecodeStatus::invalid, 5, {}}));
  EXPECT_EQ(decode_key("\033[200~", false, false), (DecodeResult{DecodeStatus::paste_begin, 6, {}}));
  EXPECT_EQ(decode_key("\033[201~", true, false), (DecodeResult{DecodeStatus::paste_end, 6, {}}));
  EXPECT_EQ(decode_key("\r", true, false), (DecodeResult{DecodeStatus::invalid, 1, {}}));
}

// The terminal's answers to the device attributes question come in among the keys:
// each is counted, none is a key, and one cut anywhere waits for its rest.
TEST(KeyDecoderTest, TheTerminalsAnswersAreCountedAndAreNoKeys) {
  EXPECT_EQ(decode_key("\033[?1;2c", false, false), (DecodeResult{DecodeStatus::answer, 7, {}}));
  EXPECT_EQ(decode_key("\033[?62;22c", false, false), (DecodeResult{DecodeStatus::answer, 9, {}}));
  EXPECT_EQ(decode_key("\033[?6c", false, false), (DecodeResult{DecodeStatus::answer, 5, {}}));
  // rxvt's Shift-Right is ESC [ c: a key, not an answer.
  EXPECT_EQ(decode_key("\033[c", false, false), (DecodeResult{DecodeStatus::key, 3, ext(77)}));
  const std::string typed = "a\033[?1;2cb\033[A\033[?62;1;4c";
  for (std::size_t cut = 0; cut <= typed.size(); ++cut) {
    EXPECT_EQ(decoded_in_two(typed, cut), std::pair(describe({ch('a'), ch('b'), ext(72)}), std::size_t{2})) << cut;
  }
}

// An answer that comes inside a bracketed paste is still the terminal's, never text, and
// one cut anywhere waits for its rest there too.
TEST(KeyDecoderTest, AnAnswerInsideAPasteIsNoText) {
  EXPECT_EQ(decode_key("\033[?62;1;6c", true, false), (DecodeResult{DecodeStatus::answer, 10, {}}));
  EXPECT_EQ(decode_key("\033[?62;1", true, false), (DecodeResult{DecodeStatus::need_more, 0, {}}));
  const std::string typed = "\033[200~AA\033[?62;1;6cBB\033[201~";
  for (std::size_t cut = 0; cut <= typed.size(); ++cut) {
    EXPECT_EQ(decoded_in_two(typed, cut), std::pair(describe({ch('A'), ch('A'), ch('B'), ch('B')}), std::size_t{1}))
        << cut;
  }
}

// Real terminals' answers to the device attributes question, with keys typed around
// them, each cut at every byte and fed a byte at a time: every one is an answer, none
// types a key, however long. Beyond any terminal's length (the last rows) the bytes are
// dropped up to the final byte and the answer still counts.
TEST(KeyDecoderTest, EveryTerminalsAnswerIsAnAnswerHoweverLong) {
  struct Row {
    const char* terminal;
    std::string answer;
  };
  const Row rows[] = {
      {"xterm VT100", "\033[?1;2c"},
      {"xterm VT102, the Linux console", "\033[?6c"},
      {"xterm VT220", "\033[?62;1;2;6;9;15;16;17;18;21;22;28c"},
      {"xterm VT320", "\033[?63;1;2;6;9;15;16;17;18;21;22;28c"},
      {"xterm VT420", "\033[?64;1;2;6;9;15;16;17;18;21;22;28c"},
      {"xterm VT520", "\033[?65;1;2;4;6;9;15;16;17;18;21;22;28;29c"},
      {"Windows Terminal", "\033[?61;6;7;14;21;22;23;24;28;32;42c"},
      {"tmux, screen, libvterm", "\033[?1;2c"},
      {"at the bound", "\033[?" + std::string(252, '1') + "c"},
      {"past the bound", "\033[?1" + std::string(600, ';') + "c"},
  };
  for (const Row& r : rows) {
    for (bool in_paste : {false, true}) {
      const std::string typed = in_paste ? "\033[200~a" + r.answer + "b\033[201~" : "a" + r.answer + "b";
      const auto expected = std::pair(describe({ch('a'), ch('b')}), std::size_t{1});
      for (std::size_t cut = 0; cut <= typed.size(); ++cut) {
        EXPECT_EQ(decoded_in_two(typed, cut), expected) << r.terminal << (in_paste ? " in a paste" : "") << " cut at " << cut;
      }
      KeyDecoder d;
      std::vector<KeyEvent> out;
      for (char c : typed) {
        d.feed(std::string(1, c));
        d.decode(out, false);
      }
      EXPECT_FALSE(d.has_partial()) << r.terminal;
      EXPECT_EQ(std::pair(describe(out), d.take_answers()), expected) << r.terminal << " a byte at a time";
    }
  }
}

// An overlong sequence is dropped to its final byte, or until the wait for its rest
// expires: what comes after either is decoded again, and none of it is a key.
TEST(KeyDecoderTest, AnOverlongSequenceIsDroppedToItsEndOrItsWait) {
  const std::string start = "\033[?" + std::string(400, '2');
  KeyDecoder d;
  std::vector<KeyEvent> out;
  d.feed(start);
  d.decode(out, false);
  EXPECT_TRUE(d.has_partial());
  EXPECT_TRUE(d.partial_may_be_answer());
  d.feed("33");
  d.decode(out, true);
  EXPECT_FALSE(d.has_partial()) << "the wait has expired";
  d.feed("x");
  d.decode(out, false);
  EXPECT_EQ(describe(out), describe({ch('x')}));
  EXPECT_EQ(d.take_answers(), 0u) << "an answer cut short by its wait is not counted";
  // Not an answer: dropped the same, to its final byte, and not counted.
  out.clear();
  d.feed("\033[" + std::string(300, '5') + "~y");
  d.decode(out, false);
  EXPECT_EQ(describe(out), describe({ch('y')}));
  EXPECT_EQ(d.take_answers(), 0u);
  // A control byte is no part of a sequence: it ends the drop and is a key.
  out.clear();
  d.feed(start + "\r");
  d.decode(out, false);
  EXPECT_EQ(describe(out), describe({ch(13)}));
  EXPECT_FALSE(d.has_partial());
}

// What may still become an answer, and what no longer can.
TEST(KeyDecoderTest, APartialAnswerIsKnownByItsStart) {
  struct Row {
    std::string_view bytes;
    bool may_be_answer;
  };
  constexpr Row rows[] = {
      {"\033", true},       {"\033[", true},   {"\033[?", true}, {"\033[?62;1;", true},
      {"\033[A", false},    {"\033O", false},  {"\033[1;", false}, {"a", false},
  };
  for (const Row& r : rows) {
    KeyDecoder d;
    d.feed(r.bytes);
    EXPECT_EQ(d.partial_may_be_answer(), r.may_be_answer) << printable(r.bytes);
  }
}

TEST(KeyDecoderTest, PasteStateCarriesAcrossReads) {
  const auto out = decode_all({"\033[20", "0~a", "\r\033[2", "01~\r"}, false);
  EXPECT_EQ(describe(out), describe({ch('a'), ch(13)}));
}

TEST(KeyDecoderTest, AnyBytesGiveTheSameKeysHoweverTheyAreSplitAndNothingIsLeftAtTheEnd) {
  // Bytes drawn mostly from the pieces of sequences, so that many near-sequences occur.
  using namespace std::string_literals;
  const std::string alphabet = "\033\033\033[[[OO~~;;0123456789ABDHPZabm^$@\r\x7F"s +
                               "\xC3\xA9\xE2\x82\xF0\x9F\xFF"s + '\0' + "0;2~1;5"s;
  std::mt19937 random(12345);
  for (int round = 0; round < 2000; ++round) {
    std::string bytes;
    const int length = 1 + static_cast<int>(random() % 60);
    for (int i = 0; i < length; ++i) bytes += alphabet[random() % alphabet.size()];
    if (round % 7 == 0) bytes = "\033[200~" + bytes;
    const auto whole = decode_all({bytes}, true);
    std::vector<std::string> pieces;
    for (std::size_t at = 0; at < bytes.size();) {
      const std::size_t n = 1 + random() % 5;
      pieces.push_back(bytes.substr(at, n));
      at += n;
    }
    EXPECT_EQ(describe(decode_all(pieces, true)), describe(whole)) << printable(bytes);
  }
}

}  // namespace
}  // namespace zb::test
