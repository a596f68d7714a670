// The fault injector of the Windows test programs: before main() it puts
// the faults that the environment names (testing/fault_injection.h) in the
// system-call table of the host files (runtime/system_calls_win32.h). Each
// entry it takes hands every call it does not refuse on to the call that
// was there before. An errno name stands for the system error that Windows
// gives for the same fault.

#include "testing/fault_injection.h"

#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/file_host_win32.h"
#include "runtime/system_calls_win32.h"

namespace tovrin::fault_injection {

unsigned long HostErrorNamed(const std::string& name, Kind kind) {
  char* end = nullptr;
  const long number = std::strtol(name.c_str(), &end, 10);
  if (end != name.c_str() && *end == '\0')
    return number > 0 ? static_cast<unsigned long>(number) : 0;
  // A disk that fails a transfer says which way it failed.
  if (name == "EIO") {
    switch (kind) {
      case Kind::kRead:
      case Kind::kPread:
        return ERROR_READ_FAULT;
      case Kind::kWrite:
      case Kind::kPwrite:
      case Kind::kFsync:
        return ERROR_WRITE_FAULT;
      default:
        return ERROR_GEN_FAILURE;
    }
  }
  static constexpr struct {
    const char* name;
    DWORD code;
  } kErrors[] = {
      {"ENOENT", ERROR_FILE_NOT_FOUND},
      {"ENOTDIR", ERROR_PATH_NOT_FOUND},
      {"EMFILE", ERROR_TOO_MANY_OPEN_FILES},
      {"EBADF", ERROR_INVALID_HANDLE},
      {"EACCES", ERROR_ACCESS_DENIED},
      {"EPERM", ERROR_ACCESS_DENIED},
      {"EBUSY", ERROR_SHARING_VIOLATION},
      {"EEXIST", ERROR_FILE_EXISTS},
      {"EROFS", ERROR_WRITE_PROTECT},
      {"ENOSPC", ERROR_DISK_FULL},
      {"EDQUOT", 1295},  // ERROR_DISK_QUOTA_EXCEEDED, which mingw-w64's headers leave out
      {"EFBIG", ERROR_FILE_TOO_LARGE},
      {"EXDEV", ERROR_NOT_SAME_DEVICE},
      {"EINVAL", ERROR_INVALID_PARAMETER},
      {"ENOMEM", ERROR_NOT_ENOUGH_MEMORY},
      {"ETIMEDOUT", ERROR_SEM_TIMEOUT},
      // A device that is not there, and a network file gone from its share.
      {"ENXIO", ERROR_NOT_READY},
      {"ESTALE", ERROR_NETNAME_DELETED},
  };
  for (const auto& known : kErrors) {
    if (name == known.name) return known.code;
  }
  return 0;  // EINTR among them: Windows interrupts no call
}

namespace {

// The calls that were in the table before, which the injector's own hand
// calls on to.
Win32SystemCalls next;

// A path as the patterns see it: without the extended form's start
// ("\\?\", "\??\"), with "/" for every "\".
std::string Shown(std::wstring path) {
  if (path.rfind(L"\\\\?\\UNC\\", 0) == 0) {
    path = L"\\\\" + path.substr(8);
  } else if (path.rfind(L"\\\\?\\", 0) == 0 || path.rfind(L"\\??\\", 0) == 0) {
    path = path.substr(4);
  }
  std::string shown = file_host::Utf8(path);
  std::replace(shown.begin(), shown.end(), '\\', '/');
  return shown;
}

std::string NamePath(LPCWSTR name) {
  const DWORD size = GetFullPathNameW(name, 0, nullptr, nullptr);
  if (size == 0) return Shown(name);
  std::wstring full(size, L'\0');
  const DWORD length = GetFullPathNameW(name, size, full.data(), nullptr);
  full.resize(length < size ? length : 0);
  return Shown(full);
}

std::string HandlePath(HANDLE handle) {
  std::wstring path(32768, L'\0');
  const DWORD length = GetFinalPathNameByHandleW(
      handle, path.data(), static_cast<DWORD>(path.size()), FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  path.resize(length < path.size() ? length : 0);
  return Shown(path);
}

Plan& plan() { return Plan::FromEnvironment(); }

const Fault* OnHandle(Kind kind, HANDLE handle) {
  if (!plan().Any(kind)) return nullptr;
  return plan().Injected(kind, HandlePath(handle));
}

template <typename Result>
Result Refuse(const Fault* fault, Result result) {
  SetLastError(static_cast<DWORD>(fault->error));
  return result;
}

// The transfer `call(count)` with `fault` applied (none when null).
template <typename Call>
BOOL Transfer(const Fault* fault, DWORD count, LPDWORD moved, Call call) {
  if (fault == nullptr) return call(count);
  switch (fault->outcome) {
    case Outcome::kShort:
      return call(std::min<DWORD>(count, 1));
    case Outcome::kZero:
      if (moved != nullptr) *moved = 0;
      return TRUE;
    case Outcome::kError:
      break;
  }
  if (moved != nullptr) *moved = 0;
  return Refuse(fault, FALSE);
}

HANDLE WINAPI CreateFileWFault(LPCWSTR path, DWORD access, DWORD sharing,
                               LPSECURITY_ATTRIBUTES security, DWORD creation, DWORD flags,
                               HANDLE template_file) {
  if (const Fault* fault = plan().Injected(Kind::kOpen, NamePath(path))) {
    return Refuse(fault, INVALID_HANDLE_VALUE);
  }
  return next.CreateFileW(path, access, sharing, security, creation, flags, template_file);
}

BOOL WINAPI ReadFileFault(HANDLE handle, LPVOID buffer, DWORD count, LPDWORD moved,
                          LPOVERLAPPED position) {
  return Transfer(OnHandle(position == nullptr ? Kind::kRead : Kind::kPread, handle), count, moved,
                  [&](DWORD n) { return next.ReadFile(handle, buffer, n, moved, position); });
}

BOOL WINAPI WriteFileFault(HANDLE handle, LPCVOID buffer, DWORD count, LPDWORD moved,
                           LPOVERLAPPED position) {
  return Transfer(OnHandle(position == nullptr ? Kind::kWrite : Kind::kPwrite, handle), count,
                  moved,
                  [&](DWORD n) { return next.WriteFile(handle, buffer, n, moved, position); });
}

BOOL WINAPI CloseHandleFault(HANDLE handle) {
  const Fault* fault = OnHandle(Kind::kClose, handle);
  const BOOL closed = next.CloseHandle(handle);
  return fault == nullptr ? closed : Refuse(fault, FALSE);
}

int CloseFault(int fd) {
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  const Fault* fault = handle == INVALID_HANDLE_VALUE ? nullptr : OnHandle(Kind::kClose, handle);
  const int closed = next.close(fd);
  return fault == nullptr ? closed : Refuse(fault, -1);
}

BOOL WINAPI FlushFileBuffersFault(HANDLE handle) {
  // Windows syncs no directory: TOVRIN_FAULT_SYNC=data fails every sync.
  if (plan().sync() == "data" && GetFileType(handle) == FILE_TYPE_DISK) {
    SetLastError(ERROR_WRITE_FAULT);
    return FALSE;
  }
  if (const Fault* fault = OnHandle(Kind::kFsync, handle)) return Refuse(fault, FALSE);
  return next.FlushFileBuffers(handle);
}

// FILE_INFO_BY_HANDLE_CLASS's rename with flags (Windows 10 1607 and
// later), which mingw-w64's headers give only to a later _WIN32_WINNT.
constexpr auto kFileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);

BOOL WINAPI SetFileInformationByHandleFault(HANDLE handle, FILE_INFO_BY_HANDLE_CLASS kind,
                                            LPVOID information, DWORD size) {
  if ((kind == FileRenameInfo || kind == kFileRenameInfoEx) && plan().Any(Kind::kRename)) {
    const auto* rename = static_cast<const FILE_RENAME_INFO*>(information);
    const std::wstring to(rename->FileName, rename->FileNameLength / sizeof(wchar_t));
    if (const Fault* fault = plan().Injected(Kind::kRename, Shown(to), HandlePath(handle))) {
      return Refuse(fault, FALSE);
    }
  }
  return next.SetFileInformationByHandle(handle, kind, information, size);
}

BOOL WINAPI GetFileInformationByHandleFault(HANDLE handle,
                                            LPBY_HANDLE_FILE_INFORMATION information) {
  if (const Fault* fault = OnHandle(Kind::kFstat, handle)) return Refuse(fault, FALSE);
  return next.GetFileInformationByHandle(handle, information);
}

BOOL WINAPI GetFileSizeExFault(HANDLE handle, PLARGE_INTEGER size) {
  if (const Fault* fault = OnHandle(Kind::kFstat, handle)) return Refuse(fault, FALSE);
  return next.GetFileSizeEx(handle, size);
}

DWORD WINAPI GetFileTypeFault(HANDLE handle) {
  if (const Fault* fault = OnHandle(Kind::kFstat, handle)) {
    return Refuse(fault, static_cast<DWORD>(FILE_TYPE_UNKNOWN));
  }
  return next.GetFileType(handle);
}

// Takes the entries that the environment's faults need, before main().
// Windows has no unnamed files: TOVRIN_FAULT_NO_TMPFILE changes nothing.
[[maybe_unused]] const bool installed = [] {
  Plan& faults = plan();
  next = SystemCalls();
  using Calls = Win32SystemCalls;
  if (faults.Any(Kind::kOpen)) SetSystemCall(&Calls::CreateFileW, CreateFileWFault);
  if (faults.Any(Kind::kRead) || faults.Any(Kind::kPread)) {
    SetSystemCall(&Calls::ReadFile, ReadFileFault);
  }
  if (faults.Any(Kind::kWrite) || faults.Any(Kind::kPwrite)) {
    SetSystemCall(&Calls::WriteFile, WriteFileFault);
  }
  if (faults.Any(Kind::kClose)) {
    SetSystemCall(&Calls::CloseHandle, CloseHandleFault);
    SetSystemCall(&Calls::close, CloseFault);
  }
  if (!faults.sync().empty() || faults.Any(Kind::kFsync)) {
    SetSystemCall(&Calls::FlushFileBuffers, FlushFileBuffersFault);
  }
  if (faults.Any(Kind::kRename)) {
    SetSystemCall(&Calls::SetFileInformationByHandle, SetFileInformationByHandleFault);
  }
  if (faults.Any(Kind::kFstat)) {
    SetSystemCall(&Calls::GetFileInformationByHandle, GetFileInformationByHandleFault);
    SetSystemCall(&Calls::GetFileSizeEx, GetFileSizeExFault);
    SetSystemCall(&Calls::GetFileType, GetFileTypeFault);
  }
  return true;
}();

}  // namespace
}  // namespace tovrin::fault_injection
