// The file layer's host calls on Windows. Files are opened with CreateFileW
// and read and written with ReadFile and WriteFile: the C runtime's text
// mode never sees a byte. The files the programs only read are opened with
// every sharing flag, delete included, so that DOSBox, another node or a
// replacement may write, rename or remove them meanwhile, as on POSIX.

#include "runtime/file_host_win32.h"

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "runtime/dos_file.h"
#include "runtime/dos_lookup.h"
#include "runtime/dos_name.h"
#include "runtime/file_failure.h"
#include "runtime/file_host.h"
#include "runtime/posix_calls.h"
#include "runtime/run_error.h"
#include "runtime/text.h"

namespace tovrin {

// The errno values of the C runtime, for the callers that have one.
int DosErrorFromErrno(int error_number) {
  switch (error_number) {
    case ENOENT:
      return kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kPathNotFound;
    case EMFILE:
    case ENFILE:
      return kTooManyOpenFiles;
    case EROFS:
      return kWriteProtected;
    case EIO:
    case ENXIO:
    case ENODEV:
    case ETIMEDOUT:
    case ENOTCONN:
    case EHOSTUNREACH:
    case ENETDOWN:
    case ENETUNREACH:
    case ECONNRESET:
    case ECONNABORTED:
      return kDriveNotReady;
    default:
      return kAccessDenied;
  }
}

bool IsDiskFull(int error_number) { return error_number == ENOSPC || error_number == EFBIG; }

void IgnoreFileSizeSignal() {}

std::optional<std::string> DriveRootFromEnvironment(char letter) {
  const std::string variable = std::string("TOVRIN_DRIVE_") + letter;
  char value[MAX_PATH * 4];
  const DWORD length = GetEnvironmentVariableA(variable.c_str(), value, sizeof value);
  if (length == 0 || length >= sizeof value) return std::nullopt;
  std::string root(value, length);
  std::replace(root.begin(), root.end(), '\\', '/');
  return root;
}

// Windows has no symbolic links that a lookup would need to tell apart
// from their targets: an entry is there when it has attributes.
bool HostDisk::Exists(const std::string& path) {
  return GetFileAttributesW(file_host::WidePath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool HostDisk::ReadDirectory(const std::string& directory, std::vector<std::string>* names) {
  names->clear();
  std::string pattern = directory.empty() ? "." : directory;
  if (pattern.back() != '/' && pattern.back() != '\\') pattern += '/';
  pattern += '*';
  WIN32_FIND_DATAW entry;
  const HANDLE search = FindFirstFileW(file_host::WidePath(pattern).c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
  do {
    names->push_back(file_host::NarrowPath(entry.cFileName));
  } while (FindNextFileW(search, &entry));
  FindClose(search);
  return true;
}

std::string AbsoluteHostPath(const std::string& host_path) {
  const std::wstring wide = file_host::WidePath(host_path.empty() ? "." : host_path);
  const DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (size == 0) return host_path;
  std::wstring full(size, L'\0');
  const DWORD length = GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
  if (length == 0 || length >= size) return host_path;
  full.resize(length);
  return file_host::NarrowPath(full);
}

namespace file_host {

// A quota that the disk's owner set is full (the system's code 1295, which
// mingw-w64's headers leave out).
constexpr DWORD kErrorDiskQuotaExceeded = 1295;

int DosErrorFromSystemError(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
      return kFileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_DIRECTORY:
    case ERROR_CANT_RESOLVE_FILENAME:
      return kPathNotFound;
    case ERROR_TOO_MANY_OPEN_FILES:
      return kTooManyOpenFiles;
    case ERROR_INVALID_HANDLE:
      return kInvalidHandle;
    case ERROR_WRITE_PROTECT:
      return kWriteProtected;
    case ERROR_BAD_UNIT:
    case ERROR_NOT_READY:
    case ERROR_BAD_COMMAND:
    case ERROR_CRC:
    case ERROR_BAD_LENGTH:
    case ERROR_SEEK:
    case ERROR_NOT_DOS_DISK:
    case ERROR_SECTOR_NOT_FOUND:
    case ERROR_OUT_OF_PAPER:
    case ERROR_WRITE_FAULT:
    case ERROR_READ_FAULT:
    case ERROR_GEN_FAILURE:
    case ERROR_IO_DEVICE:
    case ERROR_NO_MEDIA_IN_DRIVE:
    case ERROR_MEDIA_CHANGED:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_FILE_INVALID:
    case ERROR_SEM_TIMEOUT:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_REM_NOT_LIST:
    case ERROR_BAD_NETPATH:
    case ERROR_NETWORK_BUSY:
    case ERROR_BAD_NET_RESP:
    case ERROR_UNEXP_NET_ERR:
    case ERROR_NETNAME_DELETED:
    case ERROR_BAD_NET_NAME:
    case ERROR_NETWORK_UNREACHABLE:
    case ERROR_HOST_UNREACHABLE:
    case ERROR_CONNECTION_ABORTED:
      return kDriveNotReady;
    default:
      return kAccessDenied;
  }
}

int ErrnoFromSystemError(DWORD code) {
  switch (DosErrorFromSystemError(code)) {
    case kFileNotFound:
      return ENOENT;
    case kPathNotFound:
      return ENOTDIR;
    case kTooManyOpenFiles:
      return EMFILE;
    case kWriteProtected:
      return EROFS;
    case kDriveNotReady:
      return EIO;
    default:
      switch (code) {
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
        case kErrorDiskQuotaExceeded:
          return ENOSPC;
        case ERROR_FILE_TOO_LARGE:
          return EFBIG;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
          return EEXIST;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
          return ENOMEM;
        case ERROR_NOT_SAME_DEVICE:
          return EXDEV;
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
          return EBUSY;
        default:
          return EACCES;
      }
  }
}

std::string SystemMessage(DWORD code) {
  char* text = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message = length > 0 && text != nullptr ? std::string(text, length) : std::string();
  if (text != nullptr) LocalFree(text);
  while (!message.empty() && (message.back() == '\r' || message.back() == '\n' ||
                              message.back() == ' ' || message.back() == '.')) {
    message.pop_back();
  }
  for (char& c : message) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  if (message.empty()) message = "system error " + std::to_string(code);
  return message;
}

std::wstring WidePath(const std::string& path) {
  if (path.empty()) return {};
  const int size =
      MultiByteToWideChar(CP_ACP, 0, path.data(), static_cast<int>(path.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_ACP, 0, path.data(), static_cast<int>(path.size()), wide.data(), size);
  return wide;
}

std::string NarrowPath(const std::wstring& path) {
  if (path.empty()) return {};
  const int size = WideCharToMultiByte(CP_ACP, 0, path.data(), static_cast<int>(path.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_ACP, 0, path.data(), static_cast<int>(path.size()), narrow.data(), size,
                      nullptr, nullptr);
  return narrow;
}

namespace {

bool IsDeviceComponent(std::string component) {
  // The device is the name before its extension, less trailing blanks and
  // dots: "nul.txt", "CON " and "Aux." are devices too.
  component = component.substr(0, component.find('.'));
  while (!component.empty() && component.back() == ' ') component.pop_back();
  for (char& c : component) c = UpCase(c);
  static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$"};
  for (const char* device : kDevices) {
    if (component == device) return true;
  }
  if (component.size() == 4 && (component.rfind("COM", 0) == 0 || component.rfind("LPT", 0) == 0)) {
    // A digit, or ¹ ² ³ as the ANSI code page writes them (Windows-1252:
    // B9h, B2h, B3h).
    const auto digit = static_cast<unsigned char>(component[3]);
    return (digit >= '0' && digit <= '9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3;
  }
  return false;
}

Status Failed(DWORD code) { return {DosErrorFromSystemError(code), SystemMessage(code)}; }

Status DeviceRefused() { return {kAccessDenied, "the name is a device's, not a file's"}; }

HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

// Gives an open handle its C runtime descriptor, or closes it.
Status Wrap(HANDLE handle, int flags, int* fd) {
  *fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), flags | _O_BINARY);
  if (*fd < 0) {
    CloseHandle(handle);
    return {kTooManyOpenFiles, "the C runtime has no descriptor left"};
  }
  return {};
}

// A handle that is no disk file (a device that the name check let pass).
bool IsDiskFile(HANDLE handle) { return GetFileType(handle) == FILE_TYPE_DISK; }

bool IsDiskFull(DWORD code) {
  return code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL ||
         code == kErrorDiskQuotaExceeded || code == ERROR_FILE_TOO_LARGE;
}

constexpr DWORD kLargestTransfer = 1u << 30;

DWORD Chunk(std::size_t count) {
  return count > kLargestTransfer ? kLargestTransfer : static_cast<DWORD>(count);
}

}  // namespace

bool NamesDevice(const std::string& path) {
  std::size_t start = 0;
  // A drive ("D:") or the start of a UNC path is no component.
  if (path.size() >= 2 && path[1] == ':') start = 2;
  while (start <= path.size()) {
    const std::size_t end = path.find_first_of("/\\", start);
    const std::string component =
        path.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!component.empty() && IsDeviceComponent(component)) return true;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return false;
}

Status Open(const std::string& path, Access access, int* fd) {
  *fd = -1;
  if (NamesDevice(path)) return DeviceRefused();
  const DWORD desired = access == Access::kRead    ? GENERIC_READ
                        : access == Access::kWrite ? GENERIC_WRITE
                                                   : GENERIC_READ | GENERIC_WRITE;
  // A directory is refused by CreateFileW itself (access denied).
  const HANDLE handle = CreateFileW(WidePath(path).c_str(), desired,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return Failed(GetLastError());
  if (!IsDiskFile(handle)) {
    CloseHandle(handle);
    return DeviceRefused();
  }
  return Wrap(handle, access == Access::kRead ? _O_RDONLY : 0, fd);
}

Status Create(const std::string& path, int* fd) {
  *fd = -1;
  if (NamesDevice(path)) return DeviceRefused();
  const HANDLE handle = CreateFileW(WidePath(path).c_str(), GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return Failed(GetLastError());
  if (!IsDiskFile(handle)) {
    CloseHandle(handle);
    return DeviceRefused();
  }
  return Wrap(handle, 0, fd);
}

Status Read(int fd, void* buffer, std::size_t count, std::size_t* moved) {
  *moved = 0;
  const HANDLE handle = HandleOf(fd);
  if (handle == INVALID_HANDLE_VALUE) return Failed(ERROR_INVALID_HANDLE);
  DWORD got = 0;
  if (!ReadFile(handle, buffer, Chunk(count), &got, nullptr)) {
    const DWORD code = GetLastError();
    if (code != ERROR_HANDLE_EOF && code != ERROR_BROKEN_PIPE) return Failed(code);
  }
  *moved = got;
  return {};
}

Status ReadAt(int fd, std::uint64_t offset, void* buffer, std::size_t count, std::size_t* moved) {
  *moved = 0;
  const HANDLE handle = HandleOf(fd);
  if (handle == INVALID_HANDLE_VALUE) return Failed(ERROR_INVALID_HANDLE);
  // A read at an offset moves a synchronous handle's position: it is put
  // back, as a positioned read leaves it.
  LARGE_INTEGER position = {};
  const LARGE_INTEGER zero = {};
  if (!SetFilePointerEx(handle, zero, &position, FILE_CURRENT)) return Failed(GetLastError());
  OVERLAPPED at = {};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD got = 0;
  Status status;
  if (!ReadFile(handle, buffer, Chunk(count), &got, &at)) {
    const DWORD code = GetLastError();
    if (code != ERROR_HANDLE_EOF) status = Failed(code);
    got = 0;
  }
  if (!SetFilePointerEx(handle, position, nullptr, FILE_BEGIN) && status.error == 0) {
    status = Failed(GetLastError());
  }
  *moved = status.error == 0 ? got : 0;
  return status;
}

Status Write(int fd, const void* buffer, std::size_t count, std::size_t* moved) {
  *moved = 0;
  const HANDLE handle = HandleOf(fd);
  if (handle == INVALID_HANDLE_VALUE) return Failed(ERROR_INVALID_HANDLE);
  const auto* bytes = static_cast<const char*>(buffer);
  while (*moved < count) {
    DWORD put = 0;
    if (!WriteFile(handle, bytes + *moved, Chunk(count - *moved), &put, nullptr)) {
      const DWORD code = GetLastError();
      // A disk that takes no more shows as a short write, as under DOS; so
      // does any failure after the first byte.
      if (IsDiskFull(code) || *moved > 0) return {0, SystemMessage(code)};
      return Failed(code);
    }
    if (put == 0) {
      return {
          0, "the file took " + std::to_string(*moved) + " of " + std::to_string(count) + " bytes"};
    }
    *moved += put;
  }
  return {};
}

Status Size(int fd, std::uint64_t* size) {
  *size = 0;
  const HANDLE handle = HandleOf(fd);
  if (handle == INVALID_HANDLE_VALUE) return Failed(ERROR_INVALID_HANDLE);
  LARGE_INTEGER bytes = {};
  if (!GetFileSizeEx(handle, &bytes)) return Failed(GetLastError());
  *size = static_cast<std::uint64_t>(bytes.QuadPart);
  return {};
}

Status Close(int fd) {
  // _close closes the handle and frees the descriptor, also when
  // CloseHandle reports a failure, which it leaves in GetLastError.
  SetLastError(0);
  if (_close(fd) != 0) {
    const DWORD code = GetLastError();
    return Failed(code != 0 ? code : ERROR_INVALID_HANDLE);
  }
  return {};
}

bool DirectoryWritable(const std::string& directory, std::string* reason) {
  // What the account may do there is the directory's access list, which
  // only a try would tell for sure, and a check changes nothing: it looks
  // at the attributes and the volume.
  const std::wstring wide = WidePath(directory);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    *reason = SystemMessage(GetLastError());
    return false;
  }
  // The volume's flags through a handle of the directory: asked by its
  // name, wine would read the device for its label and say so.
  const HANDLE handle = CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return true;
  DWORD flags = 0;
  const bool read_only =
      GetVolumeInformationByHandleW(handle, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) &&
      (flags & FILE_READ_ONLY_VOLUME) != 0;
  CloseHandle(handle);
  if (read_only) *reason = SystemMessage(ERROR_WRITE_PROTECT);
  return !read_only;
}

bool FilesHaveOwners() { return false; }

bool RunsAsSuperuser() { return false; }

std::string AccountName(unsigned) { return {}; }

std::string RunnerName() { return {}; }

}  // namespace file_host
}  // namespace tovrin
