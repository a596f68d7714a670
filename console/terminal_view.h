#pragma once

// What a terminal of any size shows of the 80x25 screen. The programs
// always see the whole screen; the terminal's size is this view's business:
// at 80x25 or larger the screen sits at the terminal's top left, smaller
// the view either draws what fits or (for a program that waits) shows one
// line that asks for a larger terminal instead. Every change of size makes
// the renderer forget what the terminal shows and draw the whole screen
// again, from the last screen presented when the program is not drawing.
// Pure: the caller reads the size and writes the bytes.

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
};

// The line a program that waits shows on a terminal that is too small,
// e.g. "tovrin-setup needs 80x25 or larger; this terminal is 60x20.", cut
// to the terminal's width so that it never wraps.
std::string TooSmallMessage(std::string_view program, TerminalSize size);

class TerminalView {
 public:
  TerminalView(SmallTerminal small_terminal, std::string_view program);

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

  // True while the program must wait: the terminal is too small for a
  // program that waits.
  bool waiting() const { return small_terminal_ == SmallTerminal::kWait && !size_.Fits(); }
  TerminalSize size() const { return size_; }
  const Renderer& renderer() const { return renderer_; }

 private:
  SmallTerminal small_terminal_;
  std::string program_;
  TerminalSize size_;
  Renderer renderer_;
  Screen last_;
  bool message_shown_ = false;
};

}  // namespace tovrin
