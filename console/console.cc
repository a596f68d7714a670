#include "console/console.h"

#include <string>

#include "console/keys.h"
#include "runtime/run_error.h"

namespace tovrin {

namespace {

// Line input keeps at most this many characters, like the DOS line editor.
constexpr std::size_t kLineLimit = 126;

constexpr char kBlank = ' ';

}  // namespace

Console::Console(ConsoleBackend& backend)
    : backend_(backend), screen_(backend.InitialAttribute() & 0x7F) {}

void Console::PlaceCursor(int column, int row) { screen_.PlaceCursor(column, row); }

void Console::SetColour(int colour) {
  screen_.SetAttribute(std::uint8_t((screen_.attribute() & 0xF0) | (colour & 0x0F)));
}

void Console::ClearWindow() { screen_.ClearWindow(); }

void Console::ClearToEndOfRow() { screen_.ClearToEndOfRow(); }

void Console::SetWindow(int left, int top, int right, int bottom) {
  screen_.SetWindow(left, top, right, bottom);
}

void Console::Write(std::string_view text) {
  // One look for a break per write, not per byte: on a terminal each look
  // is a system call.
  CheckBreak();
  for (char c : text) {
    if (std::uint8_t(c) == kBell) {
      backend_.Bell();
    } else {
      screen_.PutByte(std::uint8_t(c));
    }
  }
}

void Console::Write(char c) { Write(std::string_view(&c, 1)); }

void Console::WriteInt(long value) { Write(std::to_string(value)); }

void Console::WriteLineEnd() {
  constexpr char kLineEnd[] = {kEnter, kLineFeed};
  Write(std::string_view(kLineEnd, sizeof kLineEnd));
}

void Console::CheckBreak() {
  if (backend_.TakeBreak()) EndByBreak();
}

void Console::EndByBreak() {
  // Straight to the screen: a second break must not interrupt the farewell.
  for (char c : {'^', 'C', '\r', '\n'}) screen_.PutByte(std::uint8_t(c));
  throw ProgramEnd{kBreakStatus};
}

char Console::ReadKey() {
  CheckBreak();
  // The terminal shows what has been written so far before the program waits.
  backend_.Present(screen_);
  const int key = backend_.ReadKey();
  // With no key left to come the program could never go on: it ends as if
  // the user had broken it off. A break that came while waiting wins too.
  if (key < 0) input_ended_ = true;
  if (key < 0 || backend_.TakeBreak()) EndByBreak();
  return char(key);
}

namespace {

// The characters line input keeps when they are typed.
bool IsKept(std::uint8_t c) { return c >= 0x20 && c != 0x7F; }

}  // namespace

std::string_view Console::EditablePart(std::string_view text) {
  std::size_t size = 0;
  while (size < text.size() && size < kLineLimit && IsKept(std::uint8_t(text[size]))) ++size;
  return text.substr(0, size);
}

std::string Console::ReadLine(std::size_t capacity) { return ReadLine(capacity, {}); }

std::string Console::ReadLine(std::size_t capacity, std::string_view start) {
  std::string line;
  auto echo_and_keep = [&](char c) {
    if (line.size() >= kLineLimit) return;
    Write(c);
    line.push_back(c);
  };
  for (char c : EditablePart(start)) echo_and_keep(c);
  auto erase_last = [&] {
    if (line.empty()) return;
    constexpr char kEraseOne[] = {kPcBackspace, kBlank, kPcBackspace};
    Write(std::string_view(kEraseOne, sizeof kEraseOne));
    line.pop_back();
  };

  for (;;) {
    const std::uint8_t key = std::uint8_t(ReadKey());
    switch (key) {
      case 0x00:
        ReadKey();  // a key without a character: its scan code follows
        break;
      case kEnter:
        WriteLineEnd();
        previous_line_ = line;
        return line.substr(0, capacity);
      case kPcBackspace:
      case 0x13:  // Ctrl-S
        erase_last();
        break;
      case kEsc:
      case 0x01:  // Ctrl-A
      case kPcCtrlBackspace:
        while (!line.empty()) erase_last();
        break;
      case 0x04:  // Ctrl-D: the next character of the previous line
        if (line.size() < previous_line_.size()) echo_and_keep(previous_line_[line.size()]);
        break;
      case 0x06:  // Ctrl-F: the rest of the previous line
        while (line.size() < previous_line_.size()) echo_and_keep(previous_line_[line.size()]);
        break;
      default:
        if (IsKept(key)) echo_and_keep(char(key));
        break;  // other control keys, Ctrl-Z among them, do nothing
    }
  }
}

void Console::Close() {
  if (closed_) return;
  closed_ = true;
  backend_.Close(screen_);
}

}  // namespace tovrin
