// Files replaced whole on Windows. The new content goes into a temporary
// file beside the target, ".NAME.tovrin-XXXXXX", which is renamed over the
// target through its own open handle: a reader sees the old file or the new
// one, whole. The handle shares reading and writing but not deletion, which
// is what marks the file as a live run's: another run's sweep, which
// deletes the temporary files it finds, cannot delete it while this run
// holds it, and can as soon as the run is gone, however it ended.
//
// DOSBox opens the host's files through the C runtime, which does not let
// others rename or delete a file it holds. While it holds the target the
// rename is refused; it is tried again for a short while, and when the
// target stays held, the target is rewritten in place with the new
// content (the host's readers let others write). A reader may then see
// part of the new content, as when the host's own program rewrote it.

#include <fcntl.h>
#include <io.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "runtime/dos_lookup.h"
#include "runtime/file_host_win32.h"
#include "runtime/posix_calls.h"
#include "runtime/replacement_file.h"
#include "runtime/run_error.h"

namespace tovrin {

namespace {

using file_host::DosErrorFromSystemError;
using file_host::SystemMessage;
using file_host::WidePath;

// How long a target that another program holds is waited for before it is
// rewritten in place.
constexpr int kHeldTries = 10;
constexpr DWORD kHeldPauseMilliseconds = 50;
constexpr std::size_t kSuffixLength = 6;
constexpr int kNameAttempts = 100;

// The temporary files of the replacements under way, for the end cleanups,
// which may run on the console's control thread.
constexpr int kPendingSlots = 4;
std::atomic<HANDLE> pending_handles[kPendingSlots];

int RegisterPending(HANDLE handle) {
  for (int slot = 0; slot < kPendingSlots; ++slot) {
    HANDLE expected = nullptr;
    if (pending_handles[slot].compare_exchange_strong(expected, handle)) return slot;
  }
  return -1;
}

void ReleasePending(int slot) {
  if (slot >= 0) pending_handles[slot] = nullptr;
}

// Marks the file open as `handle` to be deleted when its last handle
// closes, or takes the mark back.
bool DeleteWhenClosed(HANDLE handle, bool delete_it) {
  FILE_DISPOSITION_INFO disposition = {};
  disposition.DeleteFile = delete_it ? TRUE : FALSE;
  return SetFileInformationByHandle(handle, FileDispositionInfo, &disposition,
                                    sizeof disposition) != 0;
}

std::string RandomSuffix() {
  static constexpr std::string_view kLetters =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static unsigned counter = 0;
  LARGE_INTEGER now = {};
  QueryPerformanceCounter(&now);
  unsigned long long mix = static_cast<unsigned long long>(now.QuadPart) * 2654435761u ^
                           static_cast<unsigned long long>(GetCurrentProcessId()) << 20 ^ ++counter;
  std::string suffix;
  for (std::size_t i = 0; i < kSuffixLength; ++i) {
    mix = mix * 6364136223846793005ull + 1442695040888963407ull;
    suffix += kLetters[(mix >> 33) % kLetters.size()];
  }
  return suffix;
}

std::string BaseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

bool IsTemporaryName(const std::string& name) {
  const std::size_t tail = kTemporaryMark.size() + kSuffixLength;
  if (name.size() <= tail + 1 || name[0] != '.') return false;
  const std::string_view end = std::string_view(name).substr(name.size() - tail);
  if (end.substr(0, kTemporaryMark.size()) != kTemporaryMark) return false;
  for (char c : end.substr(kTemporaryMark.size())) {
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) {
      return false;
    }
  }
  return true;
}

// Deletes the temporary files in `directory` that no live run holds: a
// live run's handle refuses the deletion. Once per directory and process.
void SweepDead(const std::string& directory) {
  static std::vector<std::string> swept;
  for (const std::string& done : swept) {
    if (done == directory) return;
  }
  swept.push_back(directory);
  std::vector<std::string> names;
  if (!LookupDisk().ReadDirectory(directory, &names)) return;
  for (const std::string& name : names) {
    if (IsTemporaryName(name)) DeleteFileW(WidePath(directory + "/" + name).c_str());
  }
}

// The class of SetFileInformationByHandle for a rename with flags (Windows
// 10 1607 and later), which mingw-w64's headers give only to a later
// _WIN32_WINNT than the programs ask for.
constexpr auto kFileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);

// The system's own form of an absolute path ("\??\D:\DOSBox\C\PCB\GEN\10"),
// which a rename through a handle needs: a bare name would be taken from
// the current directory by some systems (wine) and from the file's own by
// others.
std::wstring SystemPath(const std::string& path) {
  const std::wstring wide = WidePath(path);
  const DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  std::wstring full(size, L'\0');
  const DWORD length = size == 0 ? 0 : GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
  full.resize(length < size ? length : 0);
  return L"\\??\\" + full;
}

// Renames the file open as `handle` to `target_path`, over a file of that
// name. Where the system has it, with POSIX semantics, which also replace
// a file that readers hold with deletion shared; the older rename
// elsewhere.
bool RenameOver(HANDLE handle, const std::string& target_path) {
  const std::wstring wide = SystemPath(target_path);
  const std::size_t bytes = wide.size() * sizeof(wchar_t);
  std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + bytes);
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->Flags = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS;
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(bytes);
  std::memcpy(info->FileName, wide.data(), bytes);
  if (SetFileInformationByHandle(handle, kFileRenameInfoEx, info,
                                 static_cast<DWORD>(buffer.size()))) {
    return true;
  }
  const DWORD code = GetLastError();
  if (code != ERROR_INVALID_PARAMETER && code != ERROR_NOT_SUPPORTED &&
      code != ERROR_INVALID_FUNCTION) {
    SetLastError(code);
    return false;
  }
  info->Flags = 0;
  info->ReplaceIfExists = TRUE;
  return SetFileInformationByHandle(handle, FileRenameInfo, info,
                                    static_cast<DWORD>(buffer.size())) != 0;
}

bool IsHeld(DWORD code) { return code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION; }

// A failed flush means the data did not reach the disk: a full disk there
// is a failed write, as a short write is.
int FlushError(DWORD code) {
  if (code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL) return kDiskWriteError;
  return DosErrorFromSystemError(code);
}

}  // namespace

void RemoveUnfinishedReplacements() {
  for (auto& pending : pending_handles) {
    if (HANDLE handle = pending.exchange(nullptr)) DeleteWhenClosed(handle, true);
  }
}

ReplacementFile::~ReplacementFile() { Abandon(); }

ReplacementPlan PlanReplacementOfPath(const std::string& target_path) {
  ReplacementPlan plan;
  plan.target_path = target_path;
  plan.directory = ParentDirectory(target_path);
  const auto refuse = [&plan](int error, std::string reason) {
    plan.way = ReplacementPlan::Way::kRefused;
    plan.error = error;
    plan.reason = std::move(reason);
    return plan;
  };
  const auto refuse_code = [&refuse](DWORD code) {
    return refuse(DosErrorFromSystemError(code), SystemMessage(code));
  };
  if (file_host::NamesDevice(target_path)) {
    return refuse(kAccessDenied, "the name is a device's, not a file's");
  }
  const DWORD directory = GetFileAttributesW(WidePath(plan.directory).c_str());
  if (directory == INVALID_FILE_ATTRIBUTES) {
    const DWORD code = GetLastError();
    return code == ERROR_FILE_NOT_FOUND ? refuse(kPathNotFound, SystemMessage(ERROR_PATH_NOT_FOUND))
                                        : refuse_code(code);
  }
  if ((directory & FILE_ATTRIBUTE_DIRECTORY) == 0) return refuse_code(ERROR_DIRECTORY);
  if (BaseName(target_path).empty()) return refuse(kPathNotFound, "the name ends in a separator");

  const std::wstring wide = WidePath(target_path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD code = GetLastError();
    if (code != ERROR_FILE_NOT_FOUND) return refuse_code(code);
    plan.way = ReplacementPlan::Way::kCreated;
    return plan;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return refuse_code(ERROR_ACCESS_DENIED);
  // Creating the file in place would need to open it for writing: the
  // replacement is refused exactly where that would be (a read-only file,
  // one that another program holds against writers).
  const HANDLE probe = CreateFileW(wide.c_str(), GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (probe == INVALID_HANDLE_VALUE) return refuse_code(GetLastError());
  const bool disk_file = GetFileType(probe) == FILE_TYPE_DISK;
  CloseHandle(probe);
  if (!disk_file) return refuse(kAccessDenied, "the name is a device's, not a file's");
  plan.way = ReplacementPlan::Way::kReplaced;
  plan.mode = attributes;
  return plan;
}

ReplacementPlan PlanReplacement(std::string_view dos_name) {
  std::string target_path;
  if (const int error = ResolveDosPath(dos_name, &target_path); error != 0) {
    ReplacementPlan plan;
    const FileFailure failure = UnmappedDriveFailure(dos_name);
    plan.error = error;
    plan.reason = failure.resolved + ": " + failure.reason;
    return plan;
  }
  return PlanReplacementOfPath(target_path);
}

int ReplacementFile::Begin(std::string_view dos_name) {
  Abandon();
  if (const int error = file_.Resolve(dos_name); error != 0) return error;
  const ReplacementPlan plan = PlanReplacementOfPath(file_.host_path_);
  if (plan.way == ReplacementPlan::Way::kRefused) return file_.Fail(plan.error, plan.reason);
  keep_mode_ = plan.way == ReplacementPlan::Way::kReplaced;
  SweepDead(plan.directory);
  if (const int error = CreateTemporary(plan.directory, BaseName(plan.target_path)); error != 0) {
    return error;
  }
  target_path_ = plan.target_path;
  return 0;
}

int ReplacementFile::CreateTemporary(const std::string& directory, const std::string& base) {
  HANDLE handle = INVALID_HANDLE_VALUE;
  std::string path;
  DWORD code = ERROR_FILE_EXISTS;
  for (int attempt = 0; attempt < kNameAttempts && code == ERROR_FILE_EXISTS; ++attempt) {
    path = directory + "/." + base + std::string(kTemporaryMark) + RandomSuffix();
    // Read access for a rewrite in place, delete access for the rename.
    handle = CreateFileW(WidePath(path).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
    code = handle == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
  }
  if (handle == INVALID_HANDLE_VALUE)
    return file_.Fail(DosErrorFromSystemError(code), SystemMessage(code));
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY);
  if (fd < 0) {
    DeleteWhenClosed(handle, true);
    CloseHandle(handle);
    return file_.Fail(kTooManyOpenFiles, "the C runtime has no descriptor left");
  }
  file_.fd_ = fd;
  temporary_path_ = std::move(path);
  pending_slot_ = RegisterPending(handle);
  return 0;
}

int ReplacementFile::Write(const void* buffer, std::size_t count, std::size_t* moved) {
  return file_.Write(buffer, count, moved);
}

// Puts the new content, open as `handle`, in the target's place: renamed
// over it, or, while another program holds the target, written into it.
int ReplacementFile::Rename(CommitSync sync) {
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(file_.fd()));
  DWORD code = ERROR_SUCCESS;
  // The rename makes the handle the target's: from then on it is no
  // unfinished temporary file that a cleanup may delete.
  ReleasePending(std::exchange(pending_slot_, -1));
  for (int attempt = 0; attempt < kHeldTries; ++attempt) {
    if (RenameOver(handle, target_path_)) {
      temporary_path_.clear();
      return file_.Close();
    }
    code = GetLastError();
    if (!IsHeld(code)) break;
    Sleep(kHeldPauseMilliseconds);
  }
  pending_slot_ = RegisterPending(handle);
  if (!IsHeld(code) || !keep_mode_)
    return file_.Fail(DosErrorFromSystemError(code), SystemMessage(code));

  // Held: the target is rewritten in place, from its first byte, and cut to
  // the new length.
  const HANDLE target = CreateFileW(WidePath(target_path_).c_str(), GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (target == INVALID_HANDLE_VALUE) {
    code = GetLastError();
    return file_.Fail(DosErrorFromSystemError(code), SystemMessage(code));
  }
  char buffer[64 * 1024];
  std::uint64_t offset = 0;
  int error = 0;
  for (;;) {
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    if (!ReadFile(handle, buffer, sizeof buffer, &got, &at) && GetLastError() != ERROR_HANDLE_EOF) {
      code = GetLastError();
      error = file_.Fail(DosErrorFromSystemError(code), SystemMessage(code));
      break;
    }
    if (got == 0) break;
    DWORD put = 0;
    if (!WriteFile(target, buffer, got, &put, nullptr) || put != got) {
      code = GetLastError();
      error = file_.Fail(kDiskWriteError, SystemMessage(code));
      break;
    }
    offset += got;
  }
  if (error == 0 && !SetEndOfFile(target)) {
    code = GetLastError();
    error = file_.Fail(DosErrorFromSystemError(code), SystemMessage(code));
  }
  if (error == 0 && sync == CommitSync::kSyncToDisk && !FlushFileBuffers(target)) {
    code = GetLastError();
    error = file_.Fail(FlushError(code), SystemMessage(code));
  }
  if (!CloseHandle(target) && error == 0) {
    code = GetLastError();
    error = file_.Fail(DosErrorFromSystemError(code), SystemMessage(code));
  }
  return error;
}

int ReplacementFile::Commit(CommitSync sync) {
  if (!file_.is_open()) {
    Abandon();
    return file_.Fail(kInvalidHandle, "the file is not open");
  }
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(file_.fd()));
  int error = 0;
  // Windows has no sync of a directory: the file's data reaches the disk
  // before the rename, and the rename with the file system's own journal.
  if (sync == CommitSync::kSyncToDisk && !FlushFileBuffers(handle)) {
    const DWORD code = GetLastError();
    error = file_.Fail(FlushError(code), SystemMessage(code));
  }
  if (error == 0) error = Rename(sync);
  if (error != 0 || !temporary_path_.empty()) Abandon();
  return error;
}

void ReplacementFile::Abandon() {
  if (file_.is_open()) {
    if (!temporary_path_.empty()) {
      DeleteWhenClosed(reinterpret_cast<HANDLE>(_get_osfhandle(file_.fd())), true);
    }
    file_.Close();
  } else if (!temporary_path_.empty()) {
    DeleteFileW(WidePath(temporary_path_).c_str());
  }
  ReleasePending(std::exchange(pending_slot_, -1));
  temporary_path_.clear();
}

}  // namespace tovrin
