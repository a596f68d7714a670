#include "console/plain_backend.h"

#include "console/console_host.h"
#include "runtime/process.h"

namespace tovrin {

std::string PlainScreenText(const Screen& screen) {
  std::string text;
  std::string blank_rows;  // held back until a row with text follows
  for (int row = 1; row <= Screen::kRows; ++row) {
    std::string line = screen.RowUtf8(row);
    if (line.empty()) {
      blank_rows += '\n';
    } else {
      text += blank_rows + line + '\n';
      blank_rows.clear();
    }
  }
  return text;
}

void PlainScreenOutput::Close(const Screen& screen) { WriteAll(fd_, PlainScreenText(screen)); }

int PipedKeyInput::ReadKey() {
  while (true) {
    if (InterruptPending()) return kCtrlC;  // the console sees the break next
    if (next_ == buffer_.size() && !Fill()) return -1;
    if (next_ == buffer_.size()) continue;  // woken by an interrupt
    const int key = enter_.Fold(static_cast<std::uint8_t>(buffer_[next_++]));
    if (key >= 0) return key;
  }
}

bool PipedKeyInput::Fill() {
  if (at_end_) return false;
  buffer_.clear();
  next_ = 0;
  if (!ReadPipedBytes(fd_, buffer_)) at_end_ = true;
  return !at_end_;
}

bool PipedKeyInput::TakeBreak() { return TakeInterrupt(); }

}  // namespace tovrin
