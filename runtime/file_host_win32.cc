// The file layer's host calls on Windows. Files are opened with CreateFileW
// and read and written with ReadFile and WriteFile: the C runtime's text
// mode never sees a byte. The files the programs only read are opened with
// every sharing flag, delete included, so that DOSBox, another node or a
// replacement may write, rename or remove them meanwhile, as on POSIX.

#include "runtime/file_host_win32.h"

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "runtime/dos_file.h"
#include "runtime/dos_lookup.h"
#include "runtime/dos_name.h"
#include "runtime/file_calls.h"
#include "runtime/file_failure.h"
#include "runtime/file_host.h"
#include "runtime/run_error.h"
#include "runtime/system_calls_win32.h"
#include "runtime/text.h"

namespace tovrin {

void IgnoreFileSizeSignal() {}

std::optional<std::string> DriveRootFromEnvironment(char letter) {
  const std::wstring variable = L"TOVRIN_DRIVE_" + std::wstring(1, static_cast<wchar_t>(letter));
  // The size first, then the value: a folder may be as long as the
  // extended form allows.
  const DWORD size = GetEnvironmentVariableW(variable.c_str(), nullptr, 0);
  if (size == 0) return std::nullopt;
  std::wstring value(size, L'\0');
  const DWORD length = GetEnvironmentVariableW(variable.c_str(), value.data(), size);
  if (length == 0 || length >= size) return std::nullopt;
  value.resize(length);
  std::optional<std::string> root = TypedDriveMap(file_host::NarrowPath(value));
  if (root) std::replace(root->begin(), root->end(), '\\', '/');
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
  // A device's name has the device's path (\\.\CON): it is shown in its
  // folder, where it was looked for.
  if (file_host::NamesDevice(host_path)) {
    const std::size_t slash = host_path.find_last_of("/\\");
    const std::string folder_path =
        slash == std::string::npos ? std::string() : host_path.substr(0, slash + 1);
    if (!file_host::NamesDevice(folder_path)) {
      std::string folder = AbsoluteHostPath(folder_path);
      if (!folder.empty() && folder.back() != '\\') folder += '\\';
      return folder + host_path.substr(slash + 1);
    }
  }
  const std::wstring wide = file_host::WidePath(host_path.empty() ? "." : host_path);
  const DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (size == 0) return host_path;
  std::wstring full(size, L'\0');
  const DWORD length = GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
  if (length == 0 || length >= size) return host_path;
  full.resize(length);
  return file_host::ShownPath(full);
}

namespace file_host {

// A quota that the disk's owner set is full (the system's code 1295, which
// mingw-w64's headers leave out).
constexpr DWORD kErrorDiskQuotaExceeded = 1295;

namespace {

// One row of the table: a system error code, the DOS error number that
// stands for it, and its wording in every message.
struct SystemError {
  DWORD code;
  int dos_error;
  const char* words;
};

constexpr SystemError kSystemErrors[] = {
    {ERROR_FILE_NOT_FOUND, kFileNotFound, "File not found"},
    {ERROR_PATH_NOT_FOUND, kPathNotFound, "Path not found"},
    {ERROR_INVALID_DRIVE, kPathNotFound, "Invalid drive"},
    {ERROR_INVALID_NAME, kPathNotFound, "Invalid name"},
    {ERROR_BAD_PATHNAME, kPathNotFound, "Invalid path"},
    {ERROR_FILENAME_EXCED_RANGE, kPathNotFound, "Name too long"},
    {ERROR_DIRECTORY, kPathNotFound, "Not a folder"},
    {ERROR_CANT_RESOLVE_FILENAME, kPathNotFound, "Too many symbolic links"},
    {ERROR_TOO_MANY_OPEN_FILES, kTooManyOpenFiles, "Too many open files"},
    {ERROR_INVALID_HANDLE, kInvalidHandle, "Invalid handle"},
    {ERROR_WRITE_PROTECT, kWriteProtected, "Write protected"},
    {ERROR_NOT_READY, kDriveNotReady, "Drive not ready"},
    {ERROR_BAD_UNIT, kDriveNotReady, "Unknown drive"},
    {ERROR_BAD_COMMAND, kDriveNotReady, "Device does not know the command"},
    {ERROR_CRC, kDriveNotReady, "Data error (CRC)"},
    {ERROR_BAD_LENGTH, kDriveNotReady, "Bad command length"},
    {ERROR_SEEK, kDriveNotReady, "Seek error"},
    {ERROR_NOT_DOS_DISK, kDriveNotReady, "Unknown disk format"},
    {ERROR_SECTOR_NOT_FOUND, kDriveNotReady, "Sector not found"},
    {ERROR_OUT_OF_PAPER, kDriveNotReady, "Out of paper"},
    {ERROR_WRITE_FAULT, kDriveNotReady, "Write fault"},
    {ERROR_READ_FAULT, kDriveNotReady, "Read fault"},
    {ERROR_GEN_FAILURE, kDriveNotReady, "Device failure"},
    {ERROR_IO_DEVICE, kDriveNotReady, "Device error"},
    {ERROR_NO_MEDIA_IN_DRIVE, kDriveNotReady, "No disk in the drive"},
    {ERROR_MEDIA_CHANGED, kDriveNotReady, "Disk changed"},
    {ERROR_DEVICE_NOT_CONNECTED, kDriveNotReady, "Device not connected"},
    {ERROR_FILE_INVALID, kDriveNotReady, "Volume gone"},
    {ERROR_SEM_TIMEOUT, kDriveNotReady, "Timed out"},
    {ERROR_DEV_NOT_EXIST, kDriveNotReady, "Network device gone"},
    {ERROR_REM_NOT_LIST, kDriveNotReady, "Network computer gone"},
    {ERROR_BAD_NETPATH, kDriveNotReady, "Network path not found"},
    {ERROR_NETWORK_BUSY, kDriveNotReady, "Network busy"},
    {ERROR_BAD_NET_RESP, kDriveNotReady, "Network server does not answer"},
    {ERROR_UNEXP_NET_ERR, kDriveNotReady, "Network error"},
    {ERROR_NETNAME_DELETED, kDriveNotReady, "Network name gone"},
    {ERROR_BAD_NET_NAME, kDriveNotReady, "Network name not found"},
    {ERROR_NETWORK_UNREACHABLE, kDriveNotReady, "Network unreachable"},
    {ERROR_HOST_UNREACHABLE, kDriveNotReady, "Computer unreachable"},
    {ERROR_CONNECTION_ABORTED, kDriveNotReady, "Connection aborted"},
    {ERROR_ACCESS_DENIED, kAccessDenied, "Access denied"},
    {ERROR_SHARING_VIOLATION, kAccessDenied, "Sharing violation"},
    {ERROR_LOCK_VIOLATION, kAccessDenied, "Lock violation"},
    {ERROR_FILE_EXISTS, kAccessDenied, "File exists"},
    {ERROR_ALREADY_EXISTS, kAccessDenied, "File exists"},
    {ERROR_DISK_FULL, kAccessDenied, "Disk full"},
    {ERROR_HANDLE_DISK_FULL, kAccessDenied, "Disk full"},
    {kErrorDiskQuotaExceeded, kAccessDenied, "Disk quota exceeded"},
    {ERROR_FILE_TOO_LARGE, kAccessDenied, "File too large"},
    {ERROR_NOT_ENOUGH_MEMORY, kAccessDenied, "Not enough memory"},
    {ERROR_OUTOFMEMORY, kAccessDenied, "Not enough memory"},
    {ERROR_NOT_SAME_DEVICE, kAccessDenied, "Not the same drive"},
    {ERROR_DIR_NOT_EMPTY, kAccessDenied, "Folder not empty"},
    {ERROR_INVALID_PARAMETER, kAccessDenied, "Invalid parameter"},
    {ERROR_INVALID_FUNCTION, kAccessDenied, "Invalid function"},
    {ERROR_NOT_SUPPORTED, kAccessDenied, "Not supported"},
    {ERROR_BROKEN_PIPE, kAccessDenied, "Broken pipe"},
    {ERROR_NO_DATA, kAccessDenied, "Broken pipe"},
};

const SystemError* RowOf(DWORD code) {
  for (const SystemError& row : kSystemErrors) {
    if (row.code == code) return &row;
  }
  return nullptr;
}

}  // namespace

bool IsDiskFull(DWORD code) {
  return code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL ||
         code == kErrorDiskQuotaExceeded || code == ERROR_FILE_TOO_LARGE;
}

int DosErrorFromSystemError(DWORD code) {
  const SystemError* row = RowOf(code);
  // Any code not named, 0 included, is refused access: a failure never
  // passes for success.
  return row != nullptr ? row->dos_error : kAccessDenied;
}

std::string SystemMessage(DWORD code) {
  if (const SystemError* row = RowOf(code)) return row->words;
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message =
      length > 0 && text != nullptr ? Utf8(std::wstring_view(text, length)) : std::string();
  if (text != nullptr) LocalFree(text);
  while (!message.empty() && (message.back() == '\r' || message.back() == '\n' ||
                              message.back() == ' ' || message.back() == '.')) {
    message.pop_back();
  }
  for (char& c : message) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  if (message.empty()) message = "System error " + std::to_string(code);
  return message;
}

namespace {

// The length of the well-formed UTF-8 character at the start of `text`, or
// 0: no overlong forms, no surrogates, nothing beyond U+10FFFF.
std::size_t Utf8Character(std::string_view text, char32_t* character) {
  const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  char32_t value = 0;
  if (lead < 0x80) {
    *character = lead;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    value = (value << 6) | (byte(i) & 0x3F);
  }
  if ((length == 3 && value < 0x800) || (length == 4 && value < 0x10000) || value > 0x10FFFF ||
      (value >= 0xD800 && value <= 0xDFFF)) {
    return 0;
  }
  *character = value;
  return length;
}

// The longest path that CreateDirectoryW takes in the ordinary form.
constexpr std::size_t kLongPath = MAX_PATH - 12;

bool StartsWith(std::wstring_view text, std::wstring_view start) {
  return text.substr(0, start.size()) == start;
}

std::wstring FullPath(const std::wstring& path) {
  const DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (size == 0) return path;
  std::wstring full(size, L'\0');
  const DWORD length = GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
  if (length == 0 || length >= size) return path;
  full.resize(length);
  return full;
}

}  // namespace

std::wstring Utf16(std::string_view text) {
  std::wstring wide;
  wide.reserve(text.size());
  while (!text.empty()) {
    char32_t character = 0;
    if (const std::size_t length = Utf8Character(text, &character); length > 0) {
      if (character >= 0x10000) {
        character -= 0x10000;
        wide.push_back(static_cast<wchar_t>(0xD800 + (character >> 10)));
        wide.push_back(static_cast<wchar_t>(0xDC00 + (character & 0x3FF)));
      } else {
        wide.push_back(static_cast<wchar_t>(character));
      }
      text.remove_prefix(length);
      continue;
    }
    wchar_t ansi = L'?';
    MultiByteToWideChar(CP_ACP, 0, text.data(), 1, &ansi, 1);
    wide.push_back(ansi);
    text.remove_prefix(1);
  }
  return wide;
}

std::string Utf8(std::wstring_view text) {
  if (text.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(), size,
                      nullptr, nullptr);
  return narrow;
}

std::wstring WidePath(const std::string& path) {
  std::wstring wide = Utf16(path);
  std::replace(wide.begin(), wide.end(), L'/', L'\\');
  // The extended form as given: what follows it is made absolute and
  // resolved here, as the system would for the ordinary form.
  bool extended = false;
  if (StartsWith(wide, L"\\\\?\\UNC\\")) {
    wide = L"\\\\" + wide.substr(8);
    extended = true;
  } else if (StartsWith(wide, L"\\\\?\\") || StartsWith(wide, L"\\??\\")) {
    wide = wide.substr(4);
    extended = true;
  }
  if (!extended && wide.size() < kLongPath) {
    // A relative path is long when the current folder makes it so.
    if (wide.empty() ||
        (wide.size() >= 2 && wide[1] == L':' && wide.size() >= 3 && wide[2] == L'\\') ||
        StartsWith(wide, L"\\\\")) {
      return wide;
    }
    if (FullPath(wide).size() < kLongPath) return wide;
  }
  const std::wstring full = FullPath(wide);
  if (StartsWith(full, L"\\\\?\\") || StartsWith(full, L"\\\\.\\")) return full;
  if (StartsWith(full, L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

std::string NarrowPath(const std::wstring& path) { return Utf8(path); }

std::string ShownPath(const std::wstring& path) {
  if (StartsWith(path, L"\\\\?\\UNC\\")) return Utf8(L"\\\\" + path.substr(8));
  if (StartsWith(path, L"\\\\?\\")) return Utf8(std::wstring_view(path).substr(4));
  return Utf8(path);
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

Status DeviceRefused(const std::string& path) { return {kAccessDenied, DeviceNameReason(path)}; }

HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

// Gives an open handle its C runtime descriptor, or closes it.
Status Wrap(HANDLE handle, int flags, int* fd) {
  *fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), flags | _O_BINARY);
  if (*fd < 0) {
    SystemCalls().CloseHandle(handle);
    return {kTooManyOpenFiles, "the C runtime has no descriptor left"};
  }
  return {};
}

// A handle that is no disk file (a device that the name check let pass).
bool IsDiskFile(HANDLE handle) { return SystemCalls().GetFileType(handle) == FILE_TYPE_DISK; }

constexpr DWORD kLargestTransfer = 1u << 30;

DWORD Chunk(std::size_t count) {
  return count > kLargestTransfer ? kLargestTransfer : static_cast<DWORD>(count);
}

}  // namespace

namespace {

// The first component of `path` that names a device, or "".
std::string DeviceComponent(const std::string& path) {
  std::size_t start = 0;
  // A drive ("D:") or the start of a UNC path is no component.
  if (path.size() >= 2 && path[1] == ':') start = 2;
  while (start <= path.size()) {
    const std::size_t end = path.find_first_of("/\\", start);
    const std::string component =
        path.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!component.empty() && IsDeviceComponent(component)) return component;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return {};
}

}  // namespace

bool NamesDevice(const std::string& path) { return !DeviceComponent(path).empty(); }

std::string DeviceNameReason(const std::string& path) {
  const std::string component = DeviceComponent(path);
  if (component.empty()) return "the name is a device name on Windows, never a file's";
  std::string device = component.substr(0, component.find('.'));
  while (!device.empty() && device.back() == ' ') device.pop_back();
  return component + " is a device name on Windows" +
         (device == component ? std::string() : " (" + device + ")") + ", never a file's";
}

Status Open(const std::string& path, Access access, int* fd) {
  *fd = -1;
  if (NamesDevice(path)) return DeviceRefused(path);
  const DWORD desired = access == Access::kRead    ? GENERIC_READ
                        : access == Access::kWrite ? GENERIC_WRITE
                                                   : GENERIC_READ | GENERIC_WRITE;
  // A directory is refused by CreateFileW itself (access denied).
  const HANDLE handle = SystemCalls().CreateFileW(
      WidePath(path).c_str(), desired, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return Failed(GetLastError());
  if (!IsDiskFile(handle)) {
    SystemCalls().CloseHandle(handle);
    return DeviceRefused(path);
  }
  return Wrap(handle, access == Access::kRead ? _O_RDONLY : 0, fd);
}

Status Create(const std::string& path, int* fd) {
  *fd = -1;
  if (NamesDevice(path)) return DeviceRefused(path);
  const HANDLE handle = SystemCalls().CreateFileW(
      WidePath(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return Failed(GetLastError());
  if (!IsDiskFile(handle)) {
    SystemCalls().CloseHandle(handle);
    return DeviceRefused(path);
  }
  return Wrap(handle, 0, fd);
}

Status Read(int fd, void* buffer, std::size_t count, std::size_t* moved) {
  *moved = 0;
  const HANDLE handle = HandleOf(fd);
  if (handle == INVALID_HANDLE_VALUE) return Failed(ERROR_INVALID_HANDLE);
  DWORD got = 0;
  if (!SystemCalls().ReadFile(handle, buffer, Chunk(count), &got, nullptr)) {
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
  if (!SystemCalls().ReadFile(handle, buffer, Chunk(count), &got, &at)) {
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
    if (!SystemCalls().WriteFile(handle, bytes + *moved, Chunk(count - *moved), &put, nullptr)) {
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
  if (!SystemCalls().GetFileSizeEx(handle, &bytes)) return Failed(GetLastError());
  *size = static_cast<std::uint64_t>(bytes.QuadPart);
  return {};
}

Status Close(int fd) {
  // _close closes the handle and frees the descriptor, also when
  // CloseHandle reports a failure, which it leaves in GetLastError.
  SetLastError(0);
  if (SystemCalls().close(fd) != 0) {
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
  const HANDLE handle = SystemCalls().CreateFileW(
      wide.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return true;
  DWORD flags = 0;
  const bool read_only =
      GetVolumeInformationByHandleW(handle, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) &&
      (flags & FILE_READ_ONLY_VOLUME) != 0;
  SystemCalls().CloseHandle(handle);
  if (read_only) *reason = SystemMessage(ERROR_WRITE_PROTECT);
  return !read_only;
}

bool FilesHaveOwners() { return false; }

bool RunsAsSuperuser() { return false; }

std::string AccountName(unsigned) { return {}; }

std::string RunnerName() { return {}; }

Status Stat(const std::string& path, struct stat* status) {
  *status = {};
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (NamesDevice(path)) return DeviceRefused(path);
  if (!GetFileAttributesExW(WidePath(path).c_str(), GetFileExInfoStandard, &data)) {
    return Failed(GetLastError());
  }
  const bool directory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  status->st_mode = directory ? S_IFDIR | 0755 : S_IFREG | 0644;
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0 && !directory) {
    status->st_mode &= ~0222;
  }
  status->st_nlink = 1;
  status->st_size = static_cast<decltype(status->st_size)>(
      (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
  ULARGE_INTEGER written;
  written.LowPart = data.ftLastWriteTime.dwLowDateTime;
  written.HighPart = data.ftLastWriteTime.dwHighDateTime;
  // From 100 ns steps since 1601 to seconds since 1970.
  status->st_mtime = static_cast<time_t>(written.QuadPart / 10'000'000 - 11'644'473'600ULL);
  return {};
}

}  // namespace file_host
}  // namespace tovrin
