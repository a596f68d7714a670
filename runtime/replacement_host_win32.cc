// The replacement's steps on Windows.
//
// A new file is a temporary beside its target, ".NAME.tovrin-00000N", open
// for reading, writing and deletion, sharing reading and writing but not
// deletion: that is what marks it as a live run's. While its run holds it,
// no one else can delete or rename it (a sweep's DeleteFileW is refused);
// once the run is gone, however it ended, its handle is gone too and a
// later run's sweep can take it. It is renamed over its target through
// that same handle, so that a reader sees the old file or the new one,
// whole.
//
// DOSBox opens the host's files through the C runtime's fopen, which lets
// others read and write a file it holds, but not rename or delete it. While
// it holds a target, the rename is refused (access denied, or a sharing
// violation); it is tried again for a short while, and when the target
// stays held, the target is rewritten in place, as the host's own program
// rewrote it. Where the system has it (Windows 10 1607 and later on NTFS),
// the rename has POSIX semantics, which also replace a file that readers
// hold with deletion shared.
//
// Windows keeps no owner, group or permission bits that a new file would
// have to carry: a new file gets its folder's inherited access list, and
// the old file's attributes (hidden, system, archive). A file with other
// names (hard links) or a symbolic link is rewritten in place where the
// caller allows it, as on POSIX.

#include "runtime/replacement_host.h"

#include <fcntl.h>
#include <io.h>

#include <atomic>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "runtime/file_calls.h"
#include "runtime/file_failure.h"
#include "runtime/file_host.h"
#include "runtime/file_host_win32.h"
#include "runtime/run_error.h"
#include "runtime/system_calls_win32.h"
#include "runtime/temporary_files.h"

namespace tovrin::replacement_host {
namespace {

using file_host::DosErrorFromSystemError;
using file_host::SystemMessage;
using file_host::WidePath;

constexpr std::size_t kCopyChunk = 64 * 1024;
// How long a target that another program holds is waited for before it is
// rewritten in place: ten tries, 50 ms apart.
constexpr int kHeldTries = 10;
constexpr DWORD kHeldPauseMilliseconds = 50;
// The attributes of an old file that its new file takes over.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
// The class of SetFileInformationByHandle for a rename with flags (Windows
// 10 1607 and later), which mingw-w64's headers give only to a later
// _WIN32_WINNT than the programs ask for.
constexpr auto kFileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);

// The new files under way, for the end cleanups, which run on the
// console's control thread too: their handles, by which they are deleted.
constexpr int kPendingSlots = 64;
std::atomic<HANDLE> pending_handles[kPendingSlots];
std::atomic<long> pending_numbers[kPendingSlots];
std::atomic<long> registrations{0};
// Held while a file is rewritten in place: an end cleanup waits for it, so
// that only a kill cuts a rewrite.
SRWLOCK rewriting = SRWLOCK_INIT;

class RewriteHeld {
 public:
  RewriteHeld() { AcquireSRWLockExclusive(&rewriting); }
  ~RewriteHeld() { ReleaseSRWLockExclusive(&rewriting); }
  RewriteHeld(const RewriteHeld&) = delete;
  RewriteHeld& operator=(const RewriteHeld&) = delete;
};

int RegisterPending(HANDLE handle, long* number) {
  for (int slot = 0; slot < kPendingSlots; ++slot) {
    HANDLE expected = nullptr;
    if (pending_handles[slot].compare_exchange_strong(expected, handle)) {
      pending_numbers[slot] = *number = ++registrations;
      return slot;
    }
  }
  return -1;
}

void ReleasePending(int slot, long number) {
  if (slot < 0 || pending_numbers[slot] != number) return;
  pending_handles[slot] = nullptr;
}

HANDLE HandleOf(int fd) {
  return fd < 0 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

// Marks the file open as `handle` to be deleted when its last handle
// closes.
bool DeleteWhenClosed(HANDLE handle) {
  FILE_DISPOSITION_INFO disposition = {};
  disposition.DeleteFile = TRUE;
  return SystemCalls().SetFileInformationByHandle(handle, FileDispositionInfo, &disposition,
                                                  sizeof disposition) != 0;
}

std::int64_t MonotonicNow() {
  LARGE_INTEGER now = {}, frequency = {};
  QueryPerformanceCounter(&now);
  QueryPerformanceFrequency(&frequency);
  return static_cast<std::int64_t>(static_cast<long double>(now.QuadPart) * 1e9L /
                                   static_cast<long double>(frequency.QuadPart));
}

std::string BaseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

std::string PathIn(const std::string& directory, const std::string& name) {
  std::string path = directory;
  if (path.empty() || (path.back() != '/' && path.back() != '\\')) path += '/';
  return path + name;
}

// A step that failed with the system error `code`: its DOS error number and
// wording from the one table, and whether the disk took no more; `reason`,
// where given, says more than the table's words.
Outcome FailedWith(DWORD code, std::string reason = {}) {
  if (reason.empty()) reason = SystemMessage(code);
  return {DosErrorFromSystemError(code), std::move(reason), file_host::IsDiskFull(code), false};
}
// A step that failed for a cause of the program's own: the DOS error number
// stated, and why.
Outcome Failed(int dos_error, std::string reason) { return {dos_error, std::move(reason)}; }
// A step that cannot be done for this file, which can be rewritten in
// place instead.
Outcome InPlaceFor(DWORD code, std::string reason) {
  Outcome outcome = FailedWith(code, std::move(reason));
  outcome.rewrite_in_place = true;
  return outcome;
}

HANDLE OpenForWriting(const std::string& path) {
  return SystemCalls().CreateFileW(WidePath(path).c_str(), GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Gives a handle its C runtime descriptor, or closes it: ERROR_SUCCESS, or
// ERROR_TOO_MANY_OPEN_FILES when the C runtime has no descriptor left.
DWORD Wrap(HANDLE handle, int* fd) {
  *fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY);
  if (*fd >= 0) return ERROR_SUCCESS;
  SystemCalls().CloseHandle(handle);
  return ERROR_TOO_MANY_OPEN_FILES;
}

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
  // The extended form (\\?\D:\..., \\?\UNC\...) is the system's own but for
  // its start; a share (\\server\share\...) is \??\UNC\server\share\....
  if (full.rfind(L"\\\\?\\", 0) == 0) return L"\\??\\" + full.substr(4);
  if (full.rfind(L"\\\\", 0) == 0) return L"\\??\\UNC\\" + full.substr(2);
  return L"\\??\\" + full;
}

// Renames the file open as `handle` over `target_path`: with POSIX
// semantics where the system has them, the older rename elsewhere. False,
// with GetLastError telling why, when it is refused.
bool RenameOver(HANDLE handle, const std::string& target_path) {
  const std::wstring wide = SystemPath(target_path);
  const std::size_t bytes = wide.size() * sizeof(wchar_t);
  std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + bytes);
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->Flags = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS;
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(bytes);
  std::memcpy(info->FileName, wide.data(), bytes);
  const auto size = static_cast<DWORD>(buffer.size());
  if (SystemCalls().SetFileInformationByHandle(handle, kFileRenameInfoEx, info, size)) return true;
  const DWORD code = GetLastError();
  if (code != ERROR_INVALID_PARAMETER && code != ERROR_NOT_SUPPORTED &&
      code != ERROR_INVALID_FUNCTION) {
    SetLastError(code);
    return false;
  }
  info->Flags = 0;
  info->ReplaceIfExists = TRUE;
  return SystemCalls().SetFileInformationByHandle(handle, FileRenameInfo, info, size) != 0;
}

// A refusal that another program's hold on the target explains.
bool IsHeld(DWORD code) { return code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION; }

// Which file is open as `handle`: its volume and its number there.
bool Identify(HANDLE handle, BY_HANDLE_FILE_INFORMATION* info) {
  return SystemCalls().GetFileInformationByHandle(handle, info) != 0;
}

bool SameFile(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
  return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow;
}

// Whether `path` still names the file open as `handle`.
bool StillNames(HANDLE handle, const std::string& path) {
  BY_HANDLE_FILE_INFORMATION mine, named;
  if (!Identify(handle, &mine)) return false;
  const HANDLE other = SystemCalls().CreateFileW(
      WidePath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (other == INVALID_HANDLE_VALUE) return false;
  const bool same = Identify(other, &named) && SameFile(mine, named);
  SystemCalls().CloseHandle(other);
  return same;
}

// Writes all of `count` bytes at `offset`; `*failure`, where given, gets the
// system error of a write that failed (ERROR_DISK_FULL for one that took
// nothing).
Outcome WriteAllAt(HANDLE handle, const char* bytes, std::size_t count, std::uint64_t offset,
                   DWORD* failure = nullptr) {
  std::size_t done = 0;
  while (done < count) {
    const std::uint64_t at = offset + done;
    OVERLAPPED position = {};
    position.Offset = static_cast<DWORD>(at);
    position.OffsetHigh = static_cast<DWORD>(at >> 32);
    const std::size_t left = count - done;
    const DWORD chunk =
        left > kCopyChunk ? static_cast<DWORD>(kCopyChunk) : static_cast<DWORD>(left);
    DWORD put = 0;
    const bool wrote = SystemCalls().WriteFile(handle, bytes + done, chunk, &put, &position) != 0;
    if (wrote && put > 0) {
      done += put;
      continue;
    }
    const DWORD code = wrote ? ERROR_DISK_FULL : GetLastError();
    if (failure != nullptr) *failure = code;
    return FailedWith(code, "the file took " + std::to_string(at) + " bytes of its new content (" +
                                SystemMessage(code) + ")");
  }
  return {};
}

Outcome CutTo(HANDLE handle, std::uint64_t size) {
  FILE_END_OF_FILE_INFO end = {};
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
  if (!SystemCalls().SetFileInformationByHandle(handle, FileEndOfFileInfo, &end, sizeof end)) {
    return FailedWith(GetLastError());
  }
  return {};
}

std::string TakenReason(const std::string& directory, const std::string& base) {
  return "all temporary names " + temporary_files::TemporaryName(base, 0) + " to " +
         temporary_files::TemporaryName(base, temporary_files::kNamesPerTarget - 1) + " in " +
         AbsoluteHostPath(directory) + " are taken by live runs";
}

// The byte that the rewrites of one file lock, far past the end of any
// security file: Windows' locks keep others from the bytes they cover, and
// readers, which take no lock, must still read every byte of the content.
constexpr DWORD kLockOffsetHigh = 0x100;  // 1 TiB

Outcome CutBackTo(HANDLE handle, std::uint64_t size, Outcome why) {
  if (Outcome cut = CutTo(handle, size); cut.failed()) return cut;
  return why;
}

}  // namespace

PlacementFacts GatherFacts(const std::string& name_path) {
  PlacementFacts facts;
  facts.name_path = name_path;
  facts.target_path = name_path;
  facts.directory = ParentDirectory(name_path);
  const auto lost = [&facts](int error, std::string reason) {
    facts.lookup_error = error;
    facts.lookup_reason = std::move(reason);
    return facts;
  };
  const auto lost_code = [&lost](DWORD code) {
    return lost(DosErrorFromSystemError(code), SystemMessage(code));
  };
  if (BaseName(name_path).empty()) return lost(kPathNotFound, "the name ends in a separator");

  const DWORD directory = GetFileAttributesW(WidePath(facts.directory).c_str());
  if (directory == INVALID_FILE_ATTRIBUTES) {
    const DWORD code = GetLastError();
    return code == ERROR_FILE_NOT_FOUND ? lost_code(ERROR_PATH_NOT_FOUND) : lost_code(code);
  }
  if ((directory & FILE_ATTRIBUTE_DIRECTORY) == 0) return lost_code(ERROR_DIRECTORY);
  const HANDLE folder =
      SystemCalls().CreateFileW(WidePath(facts.directory).c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (folder != INVALID_HANDLE_VALUE) {
    BY_HANDLE_FILE_INFORMATION info = {};
    if (Identify(folder, &info)) {
      facts.directory_device = info.dwVolumeSerialNumber;
      facts.directory_inode =
          (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    }
    SystemCalls().CloseHandle(folder);
  }
  std::string unwritable;
  facts.directory_writable = file_host::DirectoryWritable(facts.directory, &unwritable);
  if (!facts.directory_writable) {
    facts.directory_error = kWriteProtected;
    facts.directory_reason = unwritable;
  }

  if (file_host::NamesDevice(name_path)) {
    facts.exists = true;
    facts.kind = PlacementFacts::Kind::kDevice;
    facts.kind_reason = file_host::DeviceNameReason(name_path);
    return facts;
  }
  // A new file beside the target needs one of its temporary names.
  facts.temporary_name_available =
      !facts.directory_writable ||
      temporary_files::NameAvailable(facts.directory, BaseName(name_path), 0);
  if (!facts.temporary_name_available) {
    facts.temporary_reason = TakenReason(facts.directory, BaseName(name_path));
  }
  const DWORD attributes = GetFileAttributesW(WidePath(name_path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD code = GetLastError();
    if (code != ERROR_FILE_NOT_FOUND) return lost_code(code);
    return facts;
  }
  facts.exists = true;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    facts.kind = PlacementFacts::Kind::kDirectory;
    facts.kind_reason = SystemMessage(ERROR_ACCESS_DENIED);
    return facts;
  }
  // Refused exactly where opening the file for writing is (a read-only
  // file, one that another program holds against writers).
  const HANDLE probe = OpenForWriting(name_path);
  if (probe == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    facts.open_error = DosErrorFromSystemError(code);
    facts.open_reason = SystemMessage(code);
    return facts;
  }
  BY_HANDLE_FILE_INFORMATION info = {};
  const bool disk_file = SystemCalls().GetFileType(probe) == FILE_TYPE_DISK;
  const bool identified = Identify(probe, &info);
  SystemCalls().CloseHandle(probe);
  if (!disk_file) {
    facts.kind = PlacementFacts::Kind::kDevice;
    facts.kind_reason = file_host::DeviceNameReason(name_path);
    return facts;
  }
  if (identified) {
    facts.links = info.nNumberOfLinks;
    facts.device = info.dwVolumeSerialNumber;
    facts.inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  }
  facts.attributes = attributes;
  facts.kept_link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  return facts;
}

void SweepDead(const ReplacementPlan& plan) {
  temporary_files::SweepDead(plan.directory, BaseName(plan.target_path), 0);
}

Outcome CreateNewFile(const ReplacementPlan& plan, TemporaryKind kind, InPlace in_place,
                      NewFile* file) {
  (void)kind;  // Windows has no unnamed files: every new file is named from birth
  *file = NewFile{};
  const bool replaces = plan.way == ReplacementPlan::Way::kReplaced;
  const std::string base = BaseName(plan.target_path);
  const DWORD attributes = replaces && (plan.attributes & kKeptAttributes) != 0
                               ? plan.attributes & kKeptAttributes
                               : FILE_ATTRIBUTE_NORMAL;
  DWORD code = ERROR_FILE_EXISTS;
  HANDLE handle = INVALID_HANDLE_VALUE;
  std::string path;
  // The sweep just before freed every name a dead run held; one that a run
  // killed since has left is freed by a second sweep.
  for (int round = 0; round < 2 && code == ERROR_FILE_EXISTS; ++round) {
    if (round > 0) temporary_files::SweepDead(plan.directory, base, 0);
    for (int number = 0; number < temporary_files::kNamesPerTarget && code == ERROR_FILE_EXISTS;
         ++number) {
      path = PathIn(plan.directory, temporary_files::TemporaryName(base, number));
      // Reading for a rewrite in place, deletion for the rename; deletion
      // not shared, so that no one else removes or renames it while it
      // lives.
      handle = SystemCalls().CreateFileW(
          WidePath(path).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_NEW, attributes, nullptr);
      code = handle == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
    }
  }
  if (code == ERROR_FILE_EXISTS) {
    // Every name is a live run's: the file itself takes the content, under
    // the rewrite's lock.
    if (replaces && in_place == InPlace::kWhereNeeded) {
      return InPlaceFor(ERROR_FILE_EXISTS, TakenReason(plan.directory, base));
    }
    return FailedWith(ERROR_FILE_EXISTS, TakenReason(plan.directory, base));
  }
  if (handle == INVALID_HANDLE_VALUE) {
    if (replaces && in_place == InPlace::kWhereNeeded && code == ERROR_ACCESS_DENIED) {
      return InPlaceFor(code, "no new file can be made beside it (" + SystemMessage(code) + ")");
    }
    return FailedWith(code);
  }
  file->pending_slot = RegisterPending(handle, &file->pending_number);
  if (const DWORD wrapped = Wrap(handle, &file->fd); wrapped != ERROR_SUCCESS) {
    ReleasePending(file->pending_slot, file->pending_number);
    file->pending_slot = -1;
    DeleteFileW(WidePath(path).c_str());
    return FailedWith(wrapped);
  }
  file->path = std::move(path);
  return {};
}

Outcome OpenInPlace(const std::string& path, int* fd) {
  *fd = -1;
  const HANDLE handle = OpenForWriting(path);
  if (handle == INVALID_HANDLE_VALUE) return FailedWith(GetLastError());
  if (const DWORD wrapped = Wrap(handle, fd); wrapped != ERROR_SUCCESS) return FailedWith(wrapped);
  return {};
}

void Finish(NewFile* file, bool write_back) {
  file->last_write = MonotonicNow();
  if (write_back) file->write_back = StartWriteBack(file->fd);
}

// Windows has no call that only starts the write-back: the wait does it all.
Outcome StartWriteBack(int fd) {
  (void)fd;
  return {};
}

Outcome WaitForData(int fd) {
  if (SystemCalls().FlushFileBuffers(HandleOf(fd))) return {};
  return FailedWith(GetLastError());
}

Outcome ReserveSpace(int fd, std::uint64_t size) {
  if (size == 0) return {};
  const HANDLE handle = HandleOf(fd);
  LARGE_INTEGER current = {};
  if (!SystemCalls().GetFileSizeEx(handle, &current)) return FailedWith(GetLastError());
  // A larger allocation reserves the room and leaves the file's length; one
  // below the length would cut the file, so it is never asked for.
  if (static_cast<std::uint64_t>(current.QuadPart) >= size) return {};
  FILE_ALLOCATION_INFO allocation = {};
  allocation.AllocationSize.QuadPart = static_cast<LONGLONG>(size);
  if (SystemCalls().SetFileInformationByHandle(handle, FileAllocationInfo, &allocation,
                                               sizeof allocation)) {
    return {};
  }
  const DWORD code = GetLastError();
  if (file_host::IsDiskFull(code)) {
    return FailedWith(
        code, "no room for its " + std::to_string(size) + " bytes (" + SystemMessage(code) + ")");
  }
  return {};  // a file system that cannot reserve: the writes will tell
}

Outcome LockForRewrite(int fd) {
  const HANDLE handle = HandleOf(fd);
  const ULONGLONG give_up = GetTickCount64() + kRewriteLockWaitSeconds * 1000ull;
  DWORD pause = 1;
  for (;;) {
    OVERLAPPED at = {};
    at.OffsetHigh = kLockOffsetHigh;
    if (LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
      return {};
    }
    const DWORD code = GetLastError();
    // A file system without locks cannot keep two runs apart; the rewrite
    // goes on as the host's own would.
    if (code != ERROR_LOCK_VIOLATION && code != ERROR_IO_PENDING) return {};
    if (GetTickCount64() >= give_up) {
      return Failed(kDriveNotReady, "another run has been rewriting it for " +
                                        std::to_string(kRewriteLockWaitSeconds) +
                                        " s and still holds its lock");
    }
    Sleep(pause);
    pause = pause * 2 > 50 ? 50 : pause * 2;
  }
}

void Unlock(int fd) {
  OVERLAPPED at = {};
  at.OffsetHigh = kLockOffsetHigh;
  UnlockFileEx(HandleOf(fd), 0, 1, 0, &at);
}

Outcome RewriteInPlace(int fd, std::string_view content, unsigned mode) {
  (void)mode;  // Windows keeps no set-id bits
  RewriteHeld held;
  const HANDLE handle = HandleOf(fd);
  LARGE_INTEGER length = {};
  if (!SystemCalls().GetFileSizeEx(handle, &length)) return FailedWith(GetLastError());
  const auto old_size = static_cast<std::uint64_t>(length.QuadPart);
  const std::uint64_t size = content.size();
  // The part beyond the old length first: the old content stays whole
  // until the file has all its room, also where its allocation could not
  // be reserved.
  if (size > old_size) {
    DWORD why = ERROR_SUCCESS;
    if (Outcome grown = WriteAllAt(handle, content.data() + old_size,
                                   static_cast<std::size_t>(size - old_size), old_size, &why);
        grown.failed()) {
      return CutBackTo(
          handle, old_size,
          FailedWith(why, "no room to grow it from " + std::to_string(old_size) + " to " +
                              std::to_string(size) + " bytes; its old content is kept (" +
                              SystemMessage(why) + ")"));
    }
  }
  const std::uint64_t start = size < old_size ? size : old_size;
  if (Outcome written = WriteAllAt(handle, content.data(), static_cast<std::size_t>(start), 0);
      written.failed()) {
    return written;
  }
  if (size < old_size) return CutTo(handle, size);
  return {};
}

Outcome CopyInPlace(int from_fd, int fd, unsigned mode) {
  // The new file is whole and of a security file's size: read into memory,
  // it is rewritten as a content made in memory is.
  const HANDLE from = HandleOf(from_fd);
  LARGE_INTEGER length = {};
  if (!SystemCalls().GetFileSizeEx(from, &length)) return FailedWith(GetLastError());
  const auto size = static_cast<std::uint64_t>(length.QuadPart);
  std::string content(static_cast<std::size_t>(size), '\0');
  for (std::uint64_t at = 0; at < size;) {
    OVERLAPPED position = {};
    position.Offset = static_cast<DWORD>(at);
    position.OffsetHigh = static_cast<DWORD>(at >> 32);
    const std::uint64_t left = size - at;
    const DWORD chunk =
        left > kCopyChunk ? static_cast<DWORD>(kCopyChunk) : static_cast<DWORD>(left);
    DWORD got = 0;
    if (!SystemCalls().ReadFile(from, content.data() + at, chunk, &got, &position)) {
      const DWORD code = GetLastError();
      if (code != ERROR_HANDLE_EOF) return FailedWith(code);
      got = 0;
    }
    if (got == 0) return Failed(kDriveNotReady, "its new content was cut short on the way");
    at += got;
  }
  if (Outcome reserved = ReserveSpace(fd, size); reserved.failed()) return reserved;
  return RewriteInPlace(fd, content, mode);
}

Outcome PutInPlace(NewFile* file, const std::string& target_path, bool may_rewrite_in_place) {
  // A sweep on another machine that cannot see this run's hold takes a
  // temporary for dead after kDeadAfterSeconds; a run never publishes one
  // that comes near that age, nor a name that no longer holds its file.
  const std::int64_t age = MonotonicNow() - file->last_write;
  if (age > temporary_files::kPublishWithinSeconds * 1'000'000'000LL) {
    return Failed(kDriveNotReady, "its new content was written " +
                                      std::to_string(age / 1'000'000'000) +
                                      " s ago, too long to be sure no other machine has swept it");
  }
  const HANDLE handle = HandleOf(file->fd);
  if (!StillNames(handle, file->path)) {
    return Failed(kDriveNotReady, file->path +
                                      " no longer holds its new content (another program "
                                      "removed or replaced it)");
  }
  DWORD code = ERROR_SUCCESS;
  for (int attempt = 0; attempt < kHeldTries; ++attempt) {
    if (attempt > 0) Sleep(kHeldPauseMilliseconds);
    // The handle is the target's from the rename on: no longer an
    // unfinished file that a cleanup may delete.
    ReleasePending(file->pending_slot, file->pending_number);
    if (RenameOver(handle, target_path)) {
      file->path.clear();
      file->pending_slot = -1;
      return Close(std::exchange(file->fd, -1));
    }
    code = GetLastError();
    file->pending_slot = RegisterPending(handle, &file->pending_number);
    if (!IsHeld(code)) break;
  }
  if (may_rewrite_in_place && IsHeld(code)) {
    return InPlaceFor(code,
                      "another program holds the file and lets it be written but not replaced "
                      "(DOSBox, while it shows the file)");
  }
  return FailedWith(code);
}

Outcome Close(int fd) {
  SetLastError(0);
  if (SystemCalls().close(fd) == 0) return {};
  // A descriptor the C runtime does not know leaves no system error: it is
  // refused as the handle it stands for would be.
  const DWORD code = GetLastError();
  if (code == 0) return Failed(kAccessDenied, SystemMessage(ERROR_INVALID_HANDLE));
  return FailedWith(code);
}

void Discard(NewFile* file) {
  // Deleted through its own handle, so only this run's file goes, whatever
  // name it has now; without a handle, by its name.
  if (!file->path.empty()) {
    if (file->fd >= 0) {
      DeleteWhenClosed(HandleOf(file->fd));
    } else {
      DeleteFileW(WidePath(file->path).c_str());
    }
  }
  if (file->fd >= 0) SystemCalls().close(std::exchange(file->fd, -1));
  ReleasePending(file->pending_slot, file->pending_number);
  file->path.clear();
  file->pending_slot = -1;
}

Outcome SyncDirectory(const std::string& directory, const std::string& file_in_it) {
  // Windows syncs no directory; the file system keeps a file's name with
  // the file, so the file renamed into it is flushed instead.
  (void)directory;
  const HANDLE handle = OpenForWriting(file_in_it);
  if (handle == INVALID_HANDLE_VALUE) return FailedWith(GetLastError());
  const Outcome flushed =
      SystemCalls().FlushFileBuffers(handle) ? Outcome{} : FailedWith(GetLastError());
  SystemCalls().CloseHandle(handle);
  return flushed;
}

std::string ShownDirectory(const std::string& directory) { return AbsoluteHostPath(directory); }

void RemoveUnfinished() {
  // After a rewrite in place under way: only a kill cuts one.
  RewriteHeld held;
  for (auto& pending : pending_handles) {
    if (HANDLE handle = pending.exchange(nullptr)) DeleteWhenClosed(handle);
  }
}

}  // namespace tovrin::replacement_host
