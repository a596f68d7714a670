// The temporaries' sweep on Windows. A live run holds its temporary open
// for reading, writing and deletion, sharing reading and writing but not
// deletion: that handle is its lock. Whoever asks for a temporary with
// deletion access is refused (a sharing violation) while its run lives,
// and granted it once the run is gone, however it ended. So on a local
// volume a temporary that can be opened for deletion is a dead run's,
// whatever its age, and its name can be taken over at once.
//
// On a network share (GetDriveTypeW says DRIVE_REMOTE, or a UNC path), the
// share decides what other machines see of a handle's sharing: there a
// temporary is dead only once it was also last written kDeadAfterSeconds
// ago, as on a POSIX share whose locks are not shared. Windows keeps no
// owner that a run could compare with its own account: a dead temporary
// that the runner may delete is taken whoever made it.

#include "runtime/temporary_files.h"

#include <windows.h>

#include <string>

#include "runtime/file_host_win32.h"
#include "runtime/system_calls_win32.h"

namespace tovrin::temporary_files {
namespace {

using file_host::WidePath;

std::string PathIn(const std::string& directory, const std::string& name) {
  std::string path = directory;
  if (path.empty() || (path.back() != '/' && path.back() != '\\')) path += '/';
  return path + name;
}

bool OnRemoteVolume(const std::string& directory) {
  const std::wstring wide = WidePath(directory);
  if (wide.starts_with(L"\\\\") && !wide.starts_with(L"\\\\?\\")) return true;
  wchar_t root[MAX_PATH + 1] = {};
  if (!GetVolumePathNameW(wide.c_str(), root, MAX_PATH)) return false;
  return GetDriveTypeW(root) == DRIVE_REMOTE;
}

ULONGLONG Seconds(const FILETIME& time) {
  ULARGE_INTEGER value;
  value.LowPart = time.dwLowDateTime;
  value.HighPart = time.dwHighDateTime;
  return value.QuadPart / 10'000'000;
}

// The handle of `path` when a dead run left it: a file of one link, not a
// link itself, that no live run holds (deletion granted), and, where
// `margin`, last written kDeadAfterSeconds ago. INVALID_HANDLE_VALUE
// otherwise; `*free` tells a name that holds nothing at all.
HANDLE OpenIfDead(const std::string& path, bool margin, bool* free) {
  *free = false;
  const HANDLE handle = SystemCalls().CreateFileW(
      WidePath(path).c_str(), DELETE | FILE_READ_ATTRIBUTES,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
      FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    *free = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
    return INVALID_HANDLE_VALUE;
  }
  BY_HANDLE_FILE_INFORMATION info;
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  const bool dead =
      SystemCalls().GetFileInformationByHandle(handle, &info) &&
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0 &&
      info.nNumberOfLinks == 1 &&
      (!margin ||
       Seconds(info.ftLastWriteTime) + static_cast<ULONGLONG>(kDeadAfterSeconds) <= Seconds(now));
  if (dead) return handle;
  SystemCalls().CloseHandle(handle);
  return INVALID_HANDLE_VALUE;
}

bool Margin(const std::string& directory, LockSharing sharing) {
  return sharing == LockSharing::kNotShared || OnRemoteVolume(directory);
}

}  // namespace

int SweepDead(const std::string& directory, const std::string& base, unsigned also_owner,
              LockSharing sharing) {
  (void)also_owner;  // no owners to compare on Windows
  const bool margin = Margin(directory, sharing);
  int removed = 0;
  for (int number = 0; number < kNamesPerTarget; ++number) {
    bool free = false;
    const HANDLE handle = OpenIfDead(PathIn(directory, TemporaryName(base, number)), margin, &free);
    if (handle == INVALID_HANDLE_VALUE) continue;
    // Deleted through the handle examined: only that very file goes.
    FILE_DISPOSITION_INFO disposition = {};
    disposition.DeleteFile = TRUE;
    removed += SystemCalls().SetFileInformationByHandle(handle, FileDispositionInfo, &disposition,
                                                        sizeof disposition) != 0;
    SystemCalls().CloseHandle(handle);
  }
  return removed;
}

bool NameAvailable(const std::string& directory, const std::string& base, unsigned owner) {
  return NameAvailable(directory, base, owner, LockSharing::kAsTheFileSystemSays);
}

bool NameAvailable(const std::string& directory, const std::string& base, unsigned owner,
                   LockSharing sharing) {
  (void)owner;
  const bool margin = Margin(directory, sharing);
  for (int number = 0; number < kNamesPerTarget; ++number) {
    bool free = false;
    const HANDLE handle = OpenIfDead(PathIn(directory, TemporaryName(base, number)), margin, &free);
    if (handle != INVALID_HANDLE_VALUE) SystemCalls().CloseHandle(handle);
    if (free || handle != INVALID_HANDLE_VALUE) return true;
  }
  return false;
}

}  // namespace tovrin::temporary_files
