// Waiting for piped keys on Windows, where a read of an empty pipe cannot be
// woken: a pipe is read only once it holds something, and until then the
// process's interrupt is looked at every few milliseconds. Files and the
// NUL device never keep a read waiting. A pipe that cannot be looked into
// (wine's, when the other end is a Linux program) is read as it comes, and
// an interrupt is seen with its next bytes or its end. The bytes come
// through ReadFile, as they are: the C library's text mode would turn CR LF
// into LF and end the input at a Ctrl-Z.

#include <io.h>
#include <windows.h>

#include "console/plain_backend.h"
#include "runtime/process.h"

namespace tovrin {

namespace {

constexpr DWORD kPipeLookMilliseconds = 10;

}  // namespace

bool PipedKeyInput::Fill() {
  if (at_end_) return false;
  buffer_.clear();
  next_ = 0;
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd_));
  if (handle == INVALID_HANDLE_VALUE) {
    at_end_ = true;
    return false;
  }
  if (GetFileType(handle) == FILE_TYPE_PIPE) {
    DWORD available = 0;
    if (PeekNamedPipe(handle, nullptr, 0, nullptr, &available, nullptr)) {
      if (available == 0) {
        if (!InterruptPending()) Sleep(kPipeLookMilliseconds);
        return true;  // nothing yet: the caller looks for an interrupt
      }
    } else if (GetLastError() != ERROR_NOT_SUPPORTED) {
      // The writer has closed the pipe and all it wrote is read.
      at_end_ = true;
      return false;
    }
  }
  char bytes[4096];
  DWORD read = 0;
  if (!ReadFile(handle, bytes, sizeof bytes, &read, nullptr) || read == 0) {
    at_end_ = true;
    return false;
  }
  buffer_.assign(bytes, read);
  return true;
}

}  // namespace tovrin
