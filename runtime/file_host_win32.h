#pragma once

// The Windows pieces that the file layer's host calls share: host paths as
// the system takes them, the one table of the system's error codes
// (GetLastError) with their DOS error numbers and their wording, and the
// names that are devices.
//
// Host paths are UTF-8 inside the programs: the environment's drive map is
// read in UTF-16 (GetEnvironmentVariableW) and kept in UTF-8, and every
// path is turned back into UTF-16 for the call that uses it, so that a
// folder of any name (Доска, 掲示板, Bürger) is reached whatever the
// system's ANSI code page. A DOS name's bytes that are no UTF-8 (a name
// that the board wrote in its own code page) go through the ANSI code page,
// as DOSBox passes the host's names to the system. A path of 248
// characters or more, or one given as \\?\D:\..., is handed to the
// system in the extended form \\?\D:\... (\\?\UNC\server\share\...), which
// takes paths beyond MAX_PATH.

#include <windows.h>

#include <string>
#include <string_view>

namespace tovrin::file_host {

// The DOS error number for a system error code. The same causes give the
// numbers the POSIX table gives (runtime/file_host_posix.cc):
// - 2: the file is not there (ERROR_FILE_NOT_FOUND);
// - 3: the path is not: a directory on the way is missing, is a file, or
//   the name is one Windows cannot have (ERROR_PATH_NOT_FOUND,
//   ERROR_INVALID_DRIVE, ERROR_INVALID_NAME, ERROR_BAD_PATHNAME,
//   ERROR_FILENAME_EXCED_RANGE, ERROR_DIRECTORY, ERROR_CANT_RESOLVE_FILENAME);
// - 4: too many open files (ERROR_TOO_MANY_OPEN_FILES);
// - 6: a handle that is not open (ERROR_INVALID_HANDLE);
// - 150: a write-protected disk (ERROR_WRITE_PROTECT);
// - 152: a drive or device that fails or is not there, a network that went
//   away (ERROR_NOT_READY and the other device faults up to
//   ERROR_GEN_FAILURE, ERROR_IO_DEVICE, ERROR_NO_MEDIA_IN_DRIVE,
//   ERROR_MEDIA_CHANGED, ERROR_DEVICE_NOT_CONNECTED, ERROR_SEM_TIMEOUT, the
//   network errors);
// - 5 for everything else: ERROR_ACCESS_DENIED, a file that another
//   program holds (ERROR_SHARING_VIOLATION, ERROR_LOCK_VIOLATION), a name
//   that exists already, a full disk where a create or a close meets it (a
//   write that meets it is a short write), and any code not named, 0
//   included, so that a failure never passes for success.
int DosErrorFromSystemError(DWORD code);

// Whether `code` says that the disk took no more: a full disk, a full quota
// (1295) or a file too large for its file system. A write reports it as
// 101 (or a short write) instead of the 5 that DosErrorFromSystemError gives.
bool IsDiskFull(DWORD code);

// The reason that stands for `code` in every message, from the table, in
// one wording whatever the system's language ("File not found", "Path not
// found", "Access denied", "Sharing violation", "Disk full"); a code the
// table leaves out has the system's own message, or "System error N".
std::string SystemMessage(DWORD code);

// Text in UTF-8 as UTF-16: each byte that is no part of a well-formed UTF-8
// character is taken in the ANSI code page.
std::wstring Utf16(std::string_view text);
// UTF-16 text in UTF-8.
std::string Utf8(std::wstring_view text);

// A host path in UTF-16, for the system's calls: backslashes between its parts, in
// the extended form \\?\... where it is 248 characters or more or was given
// in it (then also made absolute, with "." and ".." resolved, which that
// form leaves to the caller).
std::wstring WidePath(const std::string& path);
// A UTF-16 name or path back in UTF-8.
std::string NarrowPath(const std::wstring& path);
// A path of the system's (GetFullPathNameW's) as it is shown: in UTF-8 and
// without the \\?\ of the extended form.
std::string ShownPath(const std::wstring& path);

// Whether `path` has a component that Windows takes for a device wherever
// it stands: CON, PRN, AUX, NUL, COM0 to COM9, LPT0 to LPT9 (also with ¹ ²
// ³), CONIN$, CONOUT$ and CLOCK$, in any case, with any extension and
// trailing blanks or dots. Such a name is no file.
bool NamesDevice(const std::string& path);
// What a message says of such a path: "CON is a device name on Windows,
// never a file's", "CON.TMP is a device name on Windows (CON), never a
// file's".
std::string DeviceNameReason(const std::string& path);

}  // namespace tovrin::file_host
