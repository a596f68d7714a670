#include "console/terminal_view.h"

#include <algorithm>

namespace tovrin {
namespace {

bool Known(TerminalSize size) { return size.columns > 0 && size.rows > 0; }

}  // namespace

bool TerminalSize::Fits() const {
  return !Known(*this) || (columns >= Screen::kColumns && rows >= Screen::kRows);
}

std::string TooSmallMessage(std::string_view program, TerminalSize size) {
  std::string line = std::string(program) + " needs " + std::to_string(Screen::kColumns) + "x" +
                     std::to_string(Screen::kRows) + " or larger; this terminal is " +
                     std::to_string(size.columns) + "x" + std::to_string(size.rows) + ".";
  if (size.columns > 0) line.resize(std::min(line.size(), std::size_t(size.columns)));
  return line;
}

TerminalView::TerminalView(SmallTerminal small_terminal, std::string_view program)
    : small_terminal_(small_terminal), program_(program) {}

void TerminalView::Resize(TerminalSize size) {
  size_ = size;
  if (Known(size)) {
    renderer_.SetVisibleSize(size.columns, size.rows);
  } else {
    renderer_.SetVisibleSize(Screen::kColumns, Screen::kRows);
  }
  message_shown_ = false;
}

std::string TerminalView::Present(const Screen& screen) {
  last_ = screen;
  if (!waiting()) return renderer_.Render(screen);
  if (message_shown_) return "";
  message_shown_ = true;
  renderer_.Forget();  // the message covers the screen
  return std::string(kClearTerminal) + TooSmallMessage(program_, size_);
}

std::string TerminalView::Redraw() {
  renderer_.Forget();
  message_shown_ = false;
  return Present(last_);
}

std::string TerminalView::PresentFinal(const Screen& screen) {
  last_ = screen;
  if (message_shown_) renderer_.Forget();
  message_shown_ = false;
  return renderer_.Render(screen);
}

}  // namespace tovrin
