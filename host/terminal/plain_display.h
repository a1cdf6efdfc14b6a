#pragma once
// The account of the run on a "dumb" terminal (an editor's shell buffer, a log): no
// escape sequence at all, but each line of the screen in plain text once it is finished,
// written on the session's thread as the terminal takes it.

#include <string>
#include <string_view>

#include "console/text_screen.h"
#include "host/terminal/glyphs.h"
#include "host/terminal/terminal_device.h"
#include "host/terminal/terminal_display.h"

namespace zb {

class PlainDisplay final : public TerminalDisplay {
 public:
  /// Touches nothing until start().
  explicit PlainDisplay(TerminalDevice& device);
  /// end().
  ~PlainDisplay() override;
  PlainDisplay(const PlainDisplay&) = delete;
  PlainDisplay& operator=(const PlainDisplay&) = delete;

  /// Take the device with take(true): raw mode without echo, so that a typed name is
  /// shown once, by the account, whether or not the terminal echoes, and LF reads as
  /// Enter. No byte is written at the start, and the signal teardown has none.
  void start() override;
  void end() override;

  // Display
  /// Nothing to draw: the account follows the finished lines.
  void present(const TextScreen& screen, bool urgent) override;
  /// The row's text, plain, then CR LF.
  void line_finished(const TextScreen& screen, Row row) override;
  /// BEL.
  void bell() override;
  /// After what the cursor's row holds so far, the texts, plain.
  void write_plain(std::string_view text) override;

 private:
  /// Writes the text of row `row` that has not been written yet, up to column `to`
  /// (its trailing blanks left out).
  void write_row_up_to(const TextScreen& screen, Row row, Column to);
  /// Writes `bytes` whole, however long the terminal takes while it takes something: on
  /// a dumb terminal a slow line slows the run. One that takes nothing for the paced
  /// display's stall_wait is taken as gone: nothing more is written to it.
  void send(std::string_view bytes);

  TerminalDevice& device_;
  GlyphTable glyphs_;
  const TextScreen* screen_ = nullptr;
  bool started_ = false;
  // The row being written, and how far (0: nothing yet).
  int written_row_ = 0;
  int written_col_ = 0;
};

}  // namespace zb
