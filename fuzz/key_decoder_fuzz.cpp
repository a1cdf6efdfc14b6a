// The terminal key decoder on any byte stream. Fed in one piece, one byte at a time, or
// split once at any offset, the stream gives the same keys and the same paste state
// when the wait for the rest of a sequence only expires at the end; and once it has
// expired nothing stays buffered. Each single decoding step uses at least one byte and
// no more than it was given, and asks for more only without an expired wait.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/terminal/key_decoder.h"
#include "fuzz/check.h"

namespace {

using zb::DecodeStatus;
using zb::KeyDecoder;
using zb::KeyEvent;

struct Decoded {
  std::vector<KeyEvent> keys;
  bool in_paste = false;
};

// Feeds the pieces in order, decoding after each without an expired wait, then lets
// the wait expire.
Decoded decode_pieces(const std::vector<std::string_view>& pieces) {
  KeyDecoder decoder;
  Decoded d;
  for (std::string_view p : pieces) {
    decoder.feed(p);
    decoder.decode(d.keys, false);
  }
  decoder.decode(d.keys, true);
  FUZZ_CHECK(!decoder.has_partial(), "bytes stay buffered after the wait expired");
  d.in_paste = decoder.in_paste();
  return d;
}

void check_same(const Decoded& whole, const Decoded& split, const char* how, std::size_t at) {
  FUZZ_CHECK(whole.keys.size() == split.keys.size(), "%zu keys whole, %zu split %s %zu",
             whole.keys.size(), split.keys.size(), how, at);
  for (std::size_t i = 0; i < whole.keys.size(); ++i) {
    const KeyEvent& a = whole.keys[i];
    const KeyEvent& b = split.keys[i];
    FUZZ_CHECK(a == b, "key %zu: ch %d ext %d break %d whole, ch %d ext %d break %d split %s %zu",
               i, a.ch, a.ext, a.is_break, b.ch, b.ext, b.is_break, how, at);
  }
  FUZZ_CHECK(whole.in_paste == split.in_paste, "paste state differs split %s %zu", how, at);
}

// One decoding step at a time through the stream, in both paste states and wait states.
void check_steps(std::string_view bytes) {
  for (bool in_paste : {false, true}) {
    for (bool timed_out : {false, true}) {
      std::string_view rest = bytes;
      while (!rest.empty()) {
        zb::DecodeResult r = zb::decode_key(rest, in_paste, timed_out);
        if (r.status == DecodeStatus::need_more) {
          FUZZ_CHECK(!timed_out, "need_more with an expired wait, %zu bytes left", rest.size());
          FUZZ_CHECK(r.length == 0, "need_more used %zu bytes", r.length);
          break;
        }
        FUZZ_CHECK(r.length >= 1 && r.length <= rest.size(), "a step used %zu of %zu bytes",
                   r.length, rest.size());
        rest.remove_prefix(r.length);
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 512) return 0;  // every split is tried: keep inputs short
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  check_steps(bytes);

  const Decoded whole = decode_pieces({bytes});
  std::vector<std::string_view> singles;
  for (std::size_t i = 0; i < size; ++i) singles.push_back(bytes.substr(i, 1));
  check_same(whole, decode_pieces(singles), "into bytes", 0);
  for (std::size_t at = 1; at < size; ++at) {
    check_same(whole, decode_pieces({bytes.substr(0, at), bytes.substr(at)}), "at", at);
  }
  return 0;
}
