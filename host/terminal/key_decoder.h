#pragma once
// Terminal input bytes to PC key events. A pure decoder: it never reads, never sleeps,
// and is told when the wait for the rest of a sequence has expired.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/key_source.h"

namespace zb {

enum class DecodeStatus {
  key,          // `event` is a key; `length` bytes were used
  paste_begin,  // a bracketed paste starts; `length` bytes were used
  paste_end,    // the bracketed paste ends; `length` bytes were used
  need_more,    // the bytes are the start of a sequence; nothing was used
  invalid,      // `length` bytes form nothing known and are to be dropped
  answer,       // the terminal's answer to the device attributes question, `length` bytes
  overlong,     // `length` bytes start a sequence longer than any terminal sends: they
                // and the rest of it, up to its final byte, are dropped
};

struct DecodeResult {
  DecodeStatus status = DecodeStatus::need_more;
  std::size_t length = 0;
  KeyEvent event{};
  bool operator==(const DecodeResult&) const = default;
};

/// Decodes the first key of `bytes`. `in_paste`: the bytes lie inside a bracketed paste,
/// where everything up to the paste's end is typed text and control bytes are dropped,
/// but for the terminal's answers, which are never text.
/// `timed_out`: no more bytes came within the wait, so an incomplete sequence is settled
/// as what it is so far (a lone ESC is the Esc key, ESC x is Alt-x). Empty `bytes` give
/// need_more; with `timed_out`, other bytes never do.
DecodeResult decode_key(std::string_view bytes, bool in_paste, bool timed_out);

/// The decoder with its buffer and paste state, as a terminal reader uses it.
class KeyDecoder {
 public:
  /// Appends bytes read from the terminal.
  void feed(std::string_view bytes) { buffer_.append(bytes); }
  /// Decodes what the buffer holds into `out`, in order. With `timed_out`, a sequence
  /// that is still incomplete is settled too. Leaves the incomplete rest buffered.
  void decode(std::vector<KeyEvent>& out, bool timed_out);
  /// True when bytes wait for the rest of their sequence, or the rest of an overlong
  /// one is being dropped (until its final byte, or until the wait expires).
  bool has_partial() const { return !buffer_.empty() || dropping_; }
  /// True when the bytes that wait may be the start of the terminal's answer
  /// (ESC [ ? parameters c), inside a paste too.
  bool partial_may_be_answer() const;
  bool in_paste() const { return in_paste_; }
  /// Drops buffered bytes (the paste state stays: the rest of a paste is still text,
  /// and the rest of an overlong sequence is still dropped).
  void clear() { buffer_.clear(); }
  /// How many answers of the terminal decode() has met since the last call.
  std::size_t take_answers() { return std::exchange(answers_, 0); }

 private:
  std::string buffer_;
  bool in_paste_ = false;
  std::size_t answers_ = 0;
  bool dropping_ = false;         // the rest of an overlong sequence is being dropped
  bool dropping_answer_ = false;  // and what has come of it may still be an answer
};

}  // namespace zb
