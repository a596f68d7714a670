#pragma once

// The Windows pieces that the file layer's host calls share: host paths as
// the system takes them, the one table from the system's error codes
// (GetLastError) to DOS error numbers, and the names that are devices.
//
// Host paths are strings in the system's ANSI code page, as DOSBox itself
// takes host names (through the C runtime's fopen): the environment's
// drive map is read in it and a DOS name's bytes pass through as they are.
// Each is turned into UTF-16 only for the call that uses it.

#include <windows.h>

#include <string>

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

// The errno value that stands for a system error code where a caller wants
// one: DosErrorFromErrno (runtime/dos_file.h) gives it the same DOS number.
int ErrnoFromSystemError(DWORD code);

// The system's message for `code`, one line without its final full stop.
std::string SystemMessage(DWORD code);

// A host path in UTF-16, for the system's calls.
std::wstring WidePath(const std::string& path);
// A UTF-16 name or path back in the ANSI code page.
std::string NarrowPath(const std::wstring& path);

// Whether `path` has a component that Windows takes for a device wherever
// it stands: CON, PRN, AUX, NUL, COM0 to COM9, LPT0 to LPT9 (also with ¹ ²
// ³), CONIN$, CONOUT$ and CLOCK$, in any case, with any extension and
// trailing blanks or dots. Such a name is no file.
bool NamesDevice(const std::string& path);

}  // namespace tovrin::file_host
