#pragma once

// What a terminal of any size shows of the 80x25 screen. The programs
// always see the whole screen; the terminal's size is this view's business:
// at 80x25 or larger the screen sits at the terminal's top left, smaller
// the view either draws what fits or (for a program that waits) shows one
// line that asks for a larger terminal instead. A terminal of 24 rows (the
// default of most terminals) and 80 columns or more is enough for a program
// that waits, too: it shows rows 1-24, where a screen that leaves its
// bottom row blank, as the setup's frame does, has all it holds; while row
// 25 holds anything, or the cursor stands there, it shows rows 2-25
// instead, so that nothing the program writes there is hidden. Every change
// of size, or of the rows shown, makes the renderer forget what the
// terminal shows and draw the whole screen again, from the last screen
// presented when the program is not drawing. Pure: the caller reads the
// size and writes the bytes.

#include <string>
#include <string_view>

#include "console/backend.h"
#include "console/renderer.h"
#include "console/screen.h"

namespace tovrin {

// A terminal's size in character cells; 0 when the terminal does not say
// (taken as large enough).
struct TerminalSize {
  int columns = 0;
  int rows = 0;
  bool operator==(const TerminalSize&) const = default;
  // True when the whole 80x25 screen fits.
  bool Fits() const;
  // True when a program that waits can run: the whole screen fits, or all
  // but its bottom row (see TerminalView).
  bool Enough() const;
};

// The line a program that waits shows on a terminal that is too small,
// e.g. "tovrin-setup needs 80x25 or larger; this terminal is 60x20.", cut
// to the terminal's width so that it never wraps.
std::string TooSmallMessage(std::string_view program, TerminalSize size);

class TerminalView {
 public:
  TerminalView(SmallTerminal small_terminal, std::string_view program,
               BlackShownAs black = BlackShownAs::kTerminalsOwn);

  // How black shows from here on (see Renderer); what the terminal shows is
  // unknown from here on.
  void ShowBlack(BlackShownAs black) { renderer_.ShowBlack(black); }
  BlackShownAs black() const { return renderer_.black(); }

  // The terminal now has `size`: what it shows is unknown from here on.
  void Resize(TerminalSize size);
  // The bytes that bring the terminal up to date with `screen`, or that
  // show the message instead while waiting.
  std::string Present(const Screen& screen);
  // The bytes that draw the terminal anew from the last screen presented.
  std::string Redraw();
  // The bytes of the last presentation: the screen as far as it fits, the
  // message or not, since the program ends here.
  std::string PresentFinal(const Screen& screen);
  // After the last presentation, in the terminal's default colours: the
  // bytes that take the cursor to the start of the row below everything the
  // screen shows (the last row with a character or a background colour on
  // it), or to the cursor's row if that is lower, scrolling the terminal up
  // a row where that row is below its bottom; what the shell writes next
  // then starts on a row of its own, below the program's screen. Where
  // black is painted, the rows from there down go back to the terminal's
  // own background.
  std::string LeaveScreen(const Screen& screen) const;

  // True while the program must wait: the terminal is too small for a
  // program that waits.
  bool waiting() const { return small_terminal_ == SmallTerminal::kWait && !size_.Enough(); }
  TerminalSize size() const { return size_; }
  const Renderer& renderer() const { return renderer_; }

 private:
  SmallTerminal small_terminal_;
  std::string program_;
  TerminalSize size_;
  Renderer renderer_;
  // The renderer's visible part for `screen` at this size: its rows, and
  // the first of them (see above).
  void ShowRowsFor(const Screen& screen);
  int TerminalRows() const;

  Screen last_;
  bool message_shown_ = false;
};

}  // namespace tovrin
