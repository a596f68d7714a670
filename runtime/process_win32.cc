// The process's ends and its standard descriptors on Windows. A console
// program gets no signals but the console's control events, which the
// system delivers on a thread of their own: Ctrl-C and Ctrl-Break leave the
// interrupt's note; closing the window, logging off and shutting down run
// the end cleanups, after which the system ends the process. abort() raises
// SIGABRT in the C runtime, which runs them too.

#include "runtime/process_win32.h"

#include <io.h>

#include <atomic>
#include <csignal>
#include <string>

#include "runtime/file_host_win32.h"
#include "runtime/process.h"

namespace tovrin {
namespace {

// A note for the program: a flag and an event to wait on.
struct Note {
  std::atomic<bool> pending{false};
  HANDLE event = nullptr;

  void Open() {
    if (event == nullptr) event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  }
  void Leave() {
    pending = true;
    if (event != nullptr) SetEvent(event);
  }
  bool Take() {
    if (!pending.exchange(false)) return false;
    if (event != nullptr) ResetEvent(event);
    return true;
  }
};

Note interrupt_note;
Note resize_note;

BOOL WINAPI OnControlEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      interrupt_note.Leave();
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      RunEndCleanups();
      return FALSE;  // the next handler, the system's, ends the process
    default:
      return FALSE;
  }
}

using CrtHandler = void (*)(int);
CrtHandler saved_abort = SIG_DFL;
bool handler_installed = false;

void OnAbort(int signal_number) {
  RunEndCleanups();
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

// Why a write failed, in the words of the file layer's table: a write that
// the system took without a byte written says "Write fault".
bool WriteFailed(bool wrote, std::string* reason) {
  if (reason != nullptr) {
    *reason = file_host::SystemMessage(wrote ? ERROR_WRITE_FAULT : GetLastError());
  }
  return false;
}

bool WriteToConsole(HANDLE console, std::string_view bytes, std::string* reason) {
  const std::wstring text = file_host::Utf16(bytes);
  std::wstring_view rest = text;
  while (!rest.empty()) {
    const DWORD chunk = rest.size() > 8192 ? 8192 : static_cast<DWORD>(rest.size());
    DWORD written = 0;
    const bool wrote = WriteConsoleW(console, rest.data(), chunk, &written, nullptr) != 0;
    if (!wrote || written == 0) return WriteFailed(wrote, reason);
    rest.remove_prefix(written);
  }
  return true;
}

}  // namespace

ProcessEnds::ProcessEnds() {
  interrupt_note.Open();
  resize_note.Open();
  handler_installed = SetConsoleCtrlHandler(OnControlEvent, TRUE) != 0;
  saved_abort = std::signal(SIGABRT, OnAbort);
}

ProcessEnds::~ProcessEnds() {
  if (handler_installed) SetConsoleCtrlHandler(OnControlEvent, FALSE);
  handler_installed = false;
  if (saved_abort != SIG_ERR) std::signal(SIGABRT, saved_abort);
}

bool InterruptPending() { return interrupt_note.pending; }
bool TakeInterrupt() { return interrupt_note.Take(); }
int InterruptFd() { return -1; }
HANDLE InterruptEvent() { return interrupt_note.event; }

bool TakeResize() { return resize_note.Take(); }
int ResizeFd() { return -1; }
void NoteResize() { resize_note.Leave(); }
HANDLE ResizeEvent() { return resize_note.event; }

bool WriteAll(int fd, std::string_view bytes, std::string* reason) {
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (handle == INVALID_HANDLE_VALUE) {
    if (reason != nullptr) *reason = file_host::SystemMessage(ERROR_INVALID_HANDLE);
    return false;
  }
  // The programs' own lines (standard error, --check, --help) are UTF-8. A
  // console takes them as characters, whatever its code page (437, 850,
  // 65001); a file or a pipe gets the UTF-8 bytes.
  DWORD mode = 0;
  if (GetConsoleMode(handle, &mode)) return WriteToConsole(handle, bytes, reason);
  while (!bytes.empty()) {
    const DWORD chunk = bytes.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(bytes.size());
    DWORD written = 0;
    const bool wrote = WriteFile(handle, bytes.data(), chunk, &written, nullptr) != 0;
    if (!wrote || written == 0) return WriteFailed(wrote, reason);
    bytes.remove_prefix(written);
  }
  return true;
}

}  // namespace tovrin
