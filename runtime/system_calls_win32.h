#pragma once

// The system calls that the host files (file_host_win32.cc,
// replacement_host_win32.cc, temporary_files_win32.cc) make on files, as
// one table of function pointers, in the manner of SQLite's system-call
// table: each entry holds the real call, and every call of the host files
// goes through its entry. Production code only reads the table. A test
// program (testing/fault_injection_win32.cc) may put a function of its own
// in an entry, which then reaches the call that was there before, so that
// the programs meet a failing disk where a real one would fail them.

#include <windows.h>

#include <utility>

namespace tovrin {

struct Win32SystemCalls {
  HANDLE(WINAPI* CreateFileW)
  (LPCWSTR path, DWORD access, DWORD sharing, LPSECURITY_ATTRIBUTES security, DWORD creation,
   DWORD flags, HANDLE template_file);
  // With `position` null, at the file position; else at its offset.
  BOOL(WINAPI* ReadFile)
  (HANDLE handle, LPVOID buffer, DWORD count, LPDWORD moved, LPOVERLAPPED position);
  BOOL(WINAPI* WriteFile)
  (HANDLE handle, LPCVOID buffer, DWORD count, LPDWORD moved, LPOVERLAPPED position);
  BOOL(WINAPI* CloseHandle)(HANDLE handle);
  // The C runtime's _close, which closes a descriptor's handle: the
  // descriptor is gone also when it reports a failure.
  int (*close)(int fd);
  BOOL(WINAPI* FlushFileBuffers)(HANDLE handle);
  // Renames, deletions on close, lengths and allocations through a handle.
  BOOL(WINAPI* SetFileInformationByHandle)
  (HANDLE handle, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID information, DWORD size);
  BOOL(WINAPI* GetFileInformationByHandle)(HANDLE handle, LPBY_HANDLE_FILE_INFORMATION information);
  BOOL(WINAPI* GetFileSizeEx)(HANDLE handle, PLARGE_INTEGER size);
  DWORD(WINAPI* GetFileType)(HANDLE handle);
};

namespace system_calls_internal {
// The one table; SystemCalls() and SetSystemCall() are its only users.
extern constinit Win32SystemCalls table;
}  // namespace system_calls_internal

// The table through which the host files call the system.
inline const Win32SystemCalls& SystemCalls() { return system_calls_internal::table; }

// The real calls, whatever the table holds now.
const Win32SystemCalls& DefaultSystemCalls();

// For test programs only: puts `call` in the table's `entry` and returns
// the call that was there, for `call` to hand calls on to (SQLite's
// xSetSystemCall and xGetSystemCall in one).
template <typename Call>
Call SetSystemCall(Call Win32SystemCalls::*entry, Call call) {
  return std::exchange(system_calls_internal::table.*entry, call);
}

}  // namespace tovrin
