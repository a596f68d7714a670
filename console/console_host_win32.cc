// The console's host on Windows: the console, written as cells (see
// Win32ScreenOutput) and read as key events, which carry the PC's scan
// codes already (see PcKeysOf).
//
// Ctrl-C and Ctrl-Break: with the console's processed input off, Ctrl-C is
// a key like the others; Ctrl-Break, and Ctrl-C on a console that signals
// it anyway (wine's does), reach the process's interrupt (see
// ProcessEnds), which cannot wake a wait: a key read looks at it between
// waits of a few milliseconds, as it looks at the window's size, which a
// console need not report.

#include "console/console_host.h"

#include <io.h>
#include <windows.h>

#include <algorithm>
#include <memory>
#include <string>

#include "console/console_backend_win32.h"
#include "console/keys.h"
#include "runtime/process.h"

namespace tovrin {
namespace {

// How long a key read waits for the console at a time before it looks at
// the process's interrupt and the window's size again.
constexpr DWORD kWaitMilliseconds = 20;

// How long a read of piped keys waits at a time for an empty pipe.
constexpr DWORD kPipeLookMilliseconds = 10;

// The input mode to give back if the process ends without closing the
// console's input: read from the end cleanup, hence plain values.
void* volatile saved_input = nullptr;
DWORD saved_mode = 0;

void GiveConsoleBack() {
  HANDLE input = InterlockedExchangePointer(const_cast<void**>(&saved_input), nullptr);
  if (input != nullptr) SetConsoleMode(input, saved_mode);
}

// True when `handle` is a console's input or screen buffer; a file, a pipe
// and the NUL device are not.
bool IsConsoleHandle(HANDLE handle) {
  DWORD mode;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

// The keys of the console's input. The process's end gives the mode back
// too, if it comes first.
class ConsoleKeys : public TerminalKeys {
 public:
  explicit ConsoleKeys(HANDLE handle);
  ~ConsoleKeys() override { Restore(); }
  bool raw() const override { return saved_input == handle_; }
  std::uint8_t erase_character() const override { return kPcBackspace; }  // no bytes to decode
  TerminalWait Wait(int timeout_ms, bool take_resizes, TerminalInput& input) override;
  bool Take(int timeout_ms, TerminalInput& input) override;
  void Restore() override;

 private:
  // Takes the events that are waiting, without waiting for more; false
  // when the console is gone.
  bool TakeEvents(TerminalInput& input);

  HANDLE handle_;
};

ConsoleKeys::ConsoleKeys(HANDLE handle) : handle_(handle) {
  DWORD mode = 0;
  if (!GetConsoleMode(handle, &mode) || saved_input != nullptr) return;
  saved_mode = mode;
  saved_input = handle;
  RunAtProcessEnd(GiveConsoleBack);
  // Key events only, Ctrl-C among them: no line editing, no echo, no mouse;
  // resizes reported. Quick edit and insert mode stay as the user set them.
  SetConsoleMode(handle, ENABLE_WINDOW_INPUT);
}

TerminalWait ConsoleKeys::Wait(int timeout_ms, bool /*take_resizes*/, TerminalInput& input) {
  const DWORD wait =
      timeout_ms < 0 ? kWaitMilliseconds : std::min<DWORD>(DWORD(timeout_ms), kWaitMilliseconds);
  const DWORD result = WaitForSingleObject(handle_, wait);
  if (result == WAIT_TIMEOUT) {
    // A console need not report a resize: the size is looked at instead.
    input.resized = true;
    return TerminalWait::kTimedOut;
  }
  return result == WAIT_OBJECT_0 && TakeEvents(input) ? TerminalWait::kInput : TerminalWait::kGone;
}

bool ConsoleKeys::Take(int timeout_ms, TerminalInput& input) {
  if (timeout_ms > 0 && WaitForSingleObject(handle_, DWORD(timeout_ms)) != WAIT_OBJECT_0) {
    return false;
  }
  return TakeEvents(input) && !input.key_events.empty();
}

bool ConsoleKeys::TakeEvents(TerminalInput& input) {
  for (;;) {
    DWORD waiting = 0;
    if (!GetNumberOfConsoleInputEvents(handle_, &waiting)) return false;
    if (waiting == 0) return true;
    INPUT_RECORD records[64];
    DWORD read = 0;
    const DWORD wanted = std::min<DWORD>(waiting, sizeof records / sizeof records[0]);
    if (!ReadConsoleInputW(handle_, records, wanted, &read)) return false;
    if (read == 0) return true;
    for (DWORD i = 0; i < read; ++i) {
      if (records[i].EventType == WINDOW_BUFFER_SIZE_EVENT) {
        input.resized = true;
        continue;
      }
      if (records[i].EventType != KEY_EVENT) continue;  // mouse, focus, menu
      const KEY_EVENT_RECORD& key = records[i].Event.KeyEvent;
      input.key_events.push_back({key.bKeyDown != FALSE, key.wRepeatCount, key.wVirtualKeyCode,
                                  char16_t(key.uChar.UnicodeChar), key.dwControlKeyState});
    }
  }
}

void ConsoleKeys::Restore() {
  if (saved_input == handle_) {
    GiveConsoleBack();
    FlushConsoleInputBuffer(handle_);  // keys typed ahead are not for the shell
  }
}

}  // namespace

StandardStreams LookAtStandardStreams() {
  StandardStreams streams;
  streams.keys_from_terminal = IsConsoleHandle(GetStdHandle(STD_INPUT_HANDLE));
  streams.screen_on_terminal = IsConsoleHandle(GetStdHandle(STD_OUTPUT_HANDLE));
  // A process has one console.
  streams.same_terminal = streams.keys_from_terminal && streams.screen_on_terminal;
  streams.terminal_has_own_background = false;
  return streams;
}

std::unique_ptr<TerminalScreen> OpenTerminalScreen(SmallTerminal small_terminal,
                                                   std::string_view program) {
  return std::make_unique<Win32ScreenOutput>(GetStdHandle(STD_OUTPUT_HANDLE), small_terminal,
                                             program);
}

std::unique_ptr<TerminalKeys> OpenTerminalKeys() {
  return std::make_unique<ConsoleKeys>(GetStdHandle(STD_INPUT_HANDLE));
}

// A read of an empty pipe cannot be woken: a pipe is read only once it
// holds something, and until then the process's interrupt is looked at
// every few milliseconds. Files and the NUL device never keep a read
// waiting. A pipe that cannot be looked into (wine's, when the other end is
// a Linux program) is read as it comes, and an interrupt is seen with its
// next bytes or its end. The bytes come through ReadFile, as they are: the
// C library's text mode would turn CR LF into LF and end the input at a
// Ctrl-Z.
bool ReadPipedBytes(int fd, std::string& bytes) {
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (handle == INVALID_HANDLE_VALUE) return false;
  if (GetFileType(handle) == FILE_TYPE_PIPE) {
    DWORD available = 0;
    if (PeekNamedPipe(handle, nullptr, 0, nullptr, &available, nullptr)) {
      if (available == 0) {
        if (!InterruptPending()) Sleep(kPipeLookMilliseconds);
        return true;  // nothing yet: the caller looks for an interrupt
      }
    } else if (GetLastError() != ERROR_NOT_SUPPORTED) {
      return false;  // the writer has closed the pipe and all it wrote is read
    }
  }
  char buffer[4096];
  DWORD read = 0;
  if (!ReadFile(handle, buffer, sizeof buffer, &read, nullptr) || read == 0) return false;
  bytes.assign(buffer, read);
  return true;
}

}  // namespace tovrin
