// Telling a live run's temporary file from a dead one's rests on two
// things. A lock (flock) lives exactly as long as the open file that holds
// it, so a killed run's locks are free at once, whatever killed it; and a
// temporary is locked from before it has a name (an unnamed file is locked
// and then linked under its name) or, for one named from birth, within
// microseconds of it. A sweep removes only files whose lock it takes itself
// and whose last write lies kDeadAfterSeconds back: that age covers the
// moment between a named file's birth and its lock, and a live temporary of
// another machine on a share whose locks the two machines do not share.

#include "runtime/temporary_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "runtime/posix_calls.h"
#include "runtime/replacement_file.h"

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

// What a sweep may take for a dead run's file, looked at as it is now.
bool LooksDead(const struct stat& status, time_t now, uid_t also_owner) {
  return S_ISREG(status.st_mode) && status.st_nlink == 1 &&
         (status.st_uid == ::geteuid() || status.st_uid == also_owner) &&
         status.st_mtime <= now - kDeadAfterSeconds;
}

// Removes `path` if it is a dead run's temporary; true if it did.
bool RemoveIfDead(const std::string& path, time_t now, uid_t also_owner) {
  struct stat named;
  if (::lstat(path.c_str(), &named) != 0 || !LooksDead(named, now, also_owner)) return false;
  const int fd = RetryOnInterrupt(
      [&] { return ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC); });
  if (fd < 0) return false;
  bool removed = false;
  struct stat opened, again;
  // The lock is the proof; the name is looked at once more under it, so
  // that only the very file examined goes.
  if (::fstat(fd, &opened) == 0 && SameFile(opened, named) && LooksDead(opened, now, also_owner) &&
      LockedByNoOne(fd) && ::lstat(path.c_str(), &again) == 0 && SameFile(again, opened)) {
    removed = ::unlink(path.c_str()) == 0;
  }
  ::close(fd);
  return removed;
}

}  // namespace

int CreateUnnamed(const std::string& directory, unsigned mode, int* fd) {
  *fd = -1;
#ifdef O_TMPFILE
  // Naming the file later goes through /proc; without it, no unnamed files.
  static const bool can_name = ::access("/proc/self/fd", X_OK) == 0;
  if (!can_name) return EOPNOTSUPP;
  const int made = RetryOnInterrupt(
      [&] { return ::open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode); });
  if (made < 0) {
    // Kernels and file systems without unnamed files say so in several ways;
    // an older kernel takes O_TMPFILE for O_DIRECTORY and refuses to write.
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL || errno == ENOSYS) {
      return EOPNOTSUPP;
    }
    return errno;
  }
  if (RetryOnInterrupt([&] { return ::flock(made, LOCK_EX); }) != 0) {
    // A lock that cannot be taken here cannot be taken by a named file
    // either; a named one is kept from sweeps by its age all the same.
    ::close(made);
    return EOPNOTSUPP;
  }
  *fd = made;
  return 0;
#else
  (void)directory;
  (void)mode;
  return EOPNOTSUPP;
#endif
}

int CreateNamed(const std::string& directory, const std::string& base, unsigned mode,
                std::string* path, int* fd) {
  *fd = -1;
  for (int number = 0; number < kNamesPerTarget; ++number) {
    *path = PathIn(directory, TemporaryName(base, number));
    *fd = RetryOnInterrupt([&] {
      return ::open(path->c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    });
    if (*fd >= 0) {
      // On a file system without flock the file is still this run's: its
      // age keeps it from sweeps until long after the run.
      RetryOnInterrupt([&] { return ::flock(*fd, LOCK_EX); });
      return 0;
    }
    if (errno != EEXIST) break;
  }
  const int error = errno;
  path->clear();
  return error;
}

int Name(int fd, const std::string& directory, const std::string& base, std::string* path) {
  const std::string from = DescriptorPath(fd);
  for (int number = 0; number < kNamesPerTarget; ++number) {
    *path = PathIn(directory, TemporaryName(base, number));
    if (::linkat(AT_FDCWD, from.c_str(), AT_FDCWD, path->c_str(), AT_SYMLINK_FOLLOW) == 0) {
      return 0;
    }
    if (errno != EEXIST) break;
  }
  const int error = errno;
  path->clear();
  return error;
}

bool StillNames(int fd, const std::string& path) {
  struct stat opened, named;
  return ::fstat(fd, &opened) == 0 && ::lstat(path.c_str(), &named) == 0 && SameFile(opened, named);
}

int SweepDead(const std::string& directory, const std::string& base, unsigned also_owner) {
  const time_t now = ::time(nullptr);
  int removed = 0;
  for (int number = 0; number < kNamesPerTarget; ++number) {
    removed += RemoveIfDead(PathIn(directory, TemporaryName(base, number)), now,
                            static_cast<uid_t>(also_owner));
  }
  return removed;
}

}  // namespace tovrin::temporary_files
