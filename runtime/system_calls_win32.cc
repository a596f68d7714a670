#include "runtime/system_calls_win32.h"

#include <io.h>

namespace tovrin {
namespace {

// The real calls, each behind a function of its own: the system's are
// imported from its libraries, and their addresses known only once the
// program is loaded; these are known from the start.
HANDLE WINAPI CreateFileWCall(LPCWSTR path, DWORD access, DWORD sharing,
                              LPSECURITY_ATTRIBUTES security, DWORD creation, DWORD flags,
                              HANDLE template_file) {
  return ::CreateFileW(path, access, sharing, security, creation, flags, template_file);
}
BOOL WINAPI ReadFileCall(HANDLE handle, LPVOID buffer, DWORD count, LPDWORD moved,
                         LPOVERLAPPED position) {
  return ::ReadFile(handle, buffer, count, moved, position);
}
BOOL WINAPI WriteFileCall(HANDLE handle, LPCVOID buffer, DWORD count, LPDWORD moved,
                          LPOVERLAPPED position) {
  return ::WriteFile(handle, buffer, count, moved, position);
}
BOOL WINAPI CloseHandleCall(HANDLE handle) { return ::CloseHandle(handle); }
int CloseCall(int fd) { return ::_close(fd); }
BOOL WINAPI FlushFileBuffersCall(HANDLE handle) { return ::FlushFileBuffers(handle); }
BOOL WINAPI SetFileInformationByHandleCall(HANDLE handle, FILE_INFO_BY_HANDLE_CLASS kind,
                                           LPVOID information, DWORD size) {
  return ::SetFileInformationByHandle(handle, kind, information, size);
}
BOOL WINAPI GetFileInformationByHandleCall(HANDLE handle,
                                           LPBY_HANDLE_FILE_INFORMATION information) {
  return ::GetFileInformationByHandle(handle, information);
}
BOOL WINAPI GetFileSizeExCall(HANDLE handle, PLARGE_INTEGER size) {
  return ::GetFileSizeEx(handle, size);
}
DWORD WINAPI GetFileTypeCall(HANDLE handle) { return ::GetFileType(handle); }

constexpr Win32SystemCalls kDefaults = {
    .CreateFileW = CreateFileWCall,
    .ReadFile = ReadFileCall,
    .WriteFile = WriteFileCall,
    .CloseHandle = CloseHandleCall,
    .close = CloseCall,
    .FlushFileBuffers = FlushFileBuffersCall,
    .SetFileInformationByHandle = SetFileInformationByHandleCall,
    .GetFileInformationByHandle = GetFileInformationByHandleCall,
    .GetFileSizeEx = GetFileSizeExCall,
    .GetFileType = GetFileTypeCall,
};

}  // namespace

namespace system_calls_internal {
constinit Win32SystemCalls table = kDefaults;
}  // namespace system_calls_internal

const Win32SystemCalls& DefaultSystemCalls() { return kDefaults; }

}  // namespace tovrin
