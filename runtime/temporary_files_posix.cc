// Telling a live run's temporary file from a dead one's rests on its lock
// (flock): a lock lives exactly as long as the open file that holds it, so
// a killed run's locks are free at once, whatever killed it. A temporary
// is locked from before it has a name (an unnamed file is locked and then
// linked under its name); one named from birth is locked at once, and its
// run makes sure, under the lock, that the name still holds it: a sweep
// that took it in the moment between its birth and its lock has removed it
// under that very lock, and the run makes another. So on a file system
// whose locks every machine sees, a free lock on a temporary of the
// runner's is a dead run's, whatever its age, and the name can be taken
// over at once.
//
// Where locks stay on each machine (network and FUSE file systems, told by
// statfs's f_type: LocksSharedOn), another machine's live temporary looks
// unlocked here: only one last written kDeadAfterSeconds ago counts as
// dead there, and a run never puts in place one written more than
// kPublishWithinSeconds ago.

#include "runtime/temporary_files_posix.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "runtime/file_calls_posix.h"
#include "runtime/system_calls_posix.h"
#include "runtime/unique_fd_posix.h"

namespace tovrin::temporary_files {
namespace {

// Where an unnamed file's descriptor can be linked from without privileges.
std::string DescriptorPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

std::string PathIn(const std::string& directory, std::string_view name) {
  std::string path = directory;
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  return path;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool LockedByNoOne(int fd) {
  return RetryOnInterrupt([&] { return ::flock(fd, LOCK_EX | LOCK_NB); }) == 0;
}

// What a dead temporary's examination needs besides the file itself.
struct DeadRule {
  uid_t also_owner;
  bool locks_shared;
  time_t now;
};

DeadRule RuleFor(const std::string& directory, unsigned also_owner, LockSharing sharing) {
  bool shared = false;
  if (sharing == LockSharing::kAsTheFileSystemSays) {
    struct statfs system;
    // A file system that cannot be asked is taken for one whose locks stay
    // on each machine: the margin of age is then kept.
    shared = ::statfs(directory.c_str(), &system) == 0 && LocksSharedOn(system.f_type);
  }
  return {static_cast<uid_t>(also_owner), shared, ::time(nullptr)};
}

// What a dead run's temporary looks like, looked at as it is now; its lock
// is examined apart.
bool LooksDead(const struct stat& status, const DeadRule& rule) {
  return S_ISREG(status.st_mode) && status.st_nlink == 1 &&
         (status.st_uid == ::geteuid() || status.st_uid == rule.also_owner) &&
         (rule.locks_shared || status.st_mtime <= rule.now - kDeadAfterSeconds);
}

// How a temporary's name stands.
enum class NameState { kFree, kDead, kLive };

// Examines the name `path` by the one rule. For a dead run's file, `*held`
// is left holding it open and locked (and the name was looked at once more
// under the lock), so that only the very file examined goes.
NameState Examine(const std::string& path, const DeadRule& rule, UniqueFd* held) {
  struct stat named;
  if (::lstat(path.c_str(), &named) != 0)
    return errno == ENOENT ? NameState::kFree : NameState::kLive;
  if (!LooksDead(named, rule)) return NameState::kLive;
  UniqueFd fd(RetryOnInterrupt([&] {
    return SystemCalls().open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
  }));
  if (!fd.valid()) return errno == ENOENT ? NameState::kFree : NameState::kLive;
  struct stat opened, again;
  if (SystemCalls().fstat(fd.get(), &opened) != 0 || !SameFile(opened, named) ||
      !LooksDead(opened, rule) || !LockedByNoOne(fd.get()) || ::lstat(path.c_str(), &again) != 0 ||
      !SameFile(again, opened)) {
    return NameState::kLive;
  }
  *held = std::move(fd);
  return NameState::kDead;
}

// Removes `path` if a dead run left it; true if it did, or if the name is
// free by now.
bool FreeIfDead(const std::string& path, const DeadRule& rule) {
  UniqueFd held;
  switch (Examine(path, rule, &held)) {
    case NameState::kFree:
      return true;
    case NameState::kDead:
      return ::unlink(path.c_str()) == 0 || errno == ENOENT;
    case NameState::kLive:
      break;
  }
  return false;
}

// Tries the eight names in turn with `make`, which returns 0, or an errno
// value (EEXIST for a name taken); a name a dead run holds is freed and
// tried once more.
template <typename Make>
int TryNames(const std::string& directory, const std::string& base, unsigned also_owner,
             std::string* path, Make make) {
  const DeadRule rule = RuleFor(directory, also_owner, LockSharing::kAsTheFileSystemSays);
  int error = EEXIST;
  for (int number = 0; number < kNamesPerTarget; ++number) {
    *path = PathIn(directory, TemporaryName(base, number));
    error = make(*path);
    if (error == EEXIST && FreeIfDead(*path, rule)) error = make(*path);
    if (error == 0) return 0;
    if (error != EEXIST) break;
  }
  path->clear();
  return error;
}

}  // namespace

int CreateUnnamed(const std::string& directory, unsigned mode, int* fd) {
  *fd = -1;
#ifdef O_TMPFILE
  // Naming the file later goes through /proc; without it, no unnamed files.
  static const bool can_name = ::access("/proc/self/fd", X_OK) == 0;
  if (!can_name) return EOPNOTSUPP;
  UniqueFd made(RetryOnInterrupt(
      [&] { return SystemCalls().open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode); }));
  if (!made.valid()) {
    // Kernels and file systems without unnamed files say so in several ways;
    // an older kernel takes O_TMPFILE for O_DIRECTORY and refuses to write.
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL || errno == ENOSYS) {
      return EOPNOTSUPP;
    }
    return errno;
  }
  if (RetryOnInterrupt([&] { return ::flock(made.get(), LOCK_EX); }) != 0) {
    // A lock that cannot be taken here cannot be taken by a named file
    // either, nor by a sweep, which then leaves the file alone.
    return EOPNOTSUPP;
  }
  *fd = made.Release();
  return 0;
#else
  (void)directory;
  (void)mode;
  return EOPNOTSUPP;
#endif
}

int CreateNamed(const std::string& directory, const std::string& base, unsigned mode,
                unsigned also_owner, std::string* path, int* fd) {
  *fd = -1;
  return TryNames(directory, base, also_owner, path, [&](const std::string& name) {
    for (;;) {
      UniqueFd made(RetryOnInterrupt([&] {
        return SystemCalls().open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                  mode);
      }));
      if (!made.valid()) return errno;
      // On a file system without flock no sweep takes a lock either, and so
      // none takes the file. Under the lock, the name must still hold the
      // file: a sweep may have found it free between its birth and the lock,
      // and removed it; then it is made again.
      RetryOnInterrupt([&] { return ::flock(made.get(), LOCK_EX); });
      if (StillNames(made.get(), name)) {
        *fd = made.Release();
        return 0;
      }
    }
  });
}

int Name(int fd, const std::string& directory, const std::string& base, unsigned also_owner,
         std::string* path) {
  const std::string from = DescriptorPath(fd);
  return TryNames(directory, base, also_owner, path, [&](const std::string& name) {
    return ::linkat(AT_FDCWD, from.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0
                                                                                            : errno;
  });
}

bool StillNames(int fd, const std::string& path) {
  struct stat opened, named;
  return SystemCalls().fstat(fd, &opened) == 0 && ::lstat(path.c_str(), &named) == 0 &&
         SameFile(opened, named);
}

int SweepDead(const std::string& directory, const std::string& base, unsigned also_owner,
              LockSharing sharing) {
  const DeadRule rule = RuleFor(directory, also_owner, sharing);
  int removed = 0;
  for (int number = 0; number < kNamesPerTarget; ++number) {
    const std::string path = PathIn(directory, TemporaryName(base, number));
    UniqueFd held;
    if (Examine(path, rule, &held) == NameState::kDead && ::unlink(path.c_str()) == 0) ++removed;
  }
  return removed;
}

bool NameAvailable(const std::string& directory, const std::string& base, unsigned owner) {
  return NameAvailable(directory, base, owner, LockSharing::kAsTheFileSystemSays);
}

bool NameAvailable(const std::string& directory, const std::string& base, unsigned owner,
                   LockSharing sharing) {
  const DeadRule rule = RuleFor(directory, owner, sharing);
  for (int number = 0; number < kNamesPerTarget; ++number) {
    UniqueFd held;  // closed at once: the lock taken to look goes with it
    if (Examine(PathIn(directory, TemporaryName(base, number)), rule, &held) != NameState::kLive) {
      return true;
    }
  }
  return false;
}

}  // namespace tovrin::temporary_files
