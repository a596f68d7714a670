// Telling a live run's temporary file from a dead one's rests on flock: a
// lock lives exactly as long as the open file that holds it, so a killed run's
// locks are free at once, whatever killed it. Two rules make that sound:
//  - a temporary file is locked from before it has a name. An unnamed file
//    (O_TMPFILE) is locked and only then linked under a name. A named file
//    cannot be, so it is born while its maker holds the directory's lock
//    shared, and a sweep holds that lock exclusively: a sweep never sees a
//    named file between its birth and its lock;
//  - a sweep removes a file only while it holds the file's lock itself.

#include "runtime/temporary_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <vector>

#include "runtime/dos_lookup.h"
#include "runtime/posix_calls.h"
#include "runtime/replacement_file.h"

namespace tovrin::temporary_files {
namespace {

constexpr std::size_t kSuffixLength = 6;
constexpr int kNameAttempts = 100;
// How long a sweep waits for the births under way in a directory (each takes
// microseconds) before it leaves the sweep to a later run.
constexpr int kDirectoryLockTries = 200;
constexpr long kDirectoryLockPauseNanoseconds = 5'000'000;

// Where an unnamed file's descriptor can be linked from without privileges.
std::string DescriptorPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

std::string RandomSuffix() {
  static constexpr std::string_view kLetters =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[kSuffixLength] = {};
  if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
    // Without the kernel's randomness the clock and the process id still make
    // clashes rare; a clash only costs another attempt.
    static unsigned counter = 0;
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    unsigned long mix = static_cast<unsigned long>(now.tv_nsec) * 2654435761u ^
                        static_cast<unsigned long>(::getpid()) << 16 ^ ++counter;
    for (auto& byte : bytes) {
      byte = static_cast<unsigned char>(mix);
      mix = mix * 6364136223846793005ul + 1442695040888963407ul;
      mix ^= mix >> 29;
    }
  }
  std::string suffix;
  for (unsigned char byte : bytes) suffix += kLetters[byte % kLetters.size()];
  return suffix;
}

std::string TemporaryPath(const std::string& directory, const std::string& base) {
  return directory + "/." + base + std::string(kTemporaryMark) + RandomSuffix();
}

// The directory's lock: shared while a named temporary is born, exclusive
// while a sweep looks. -1 when the directory cannot be opened or locked (a
// file system without flock): births go on, sweeps are left out.
int LockDirectory(const std::string& directory, int how) {
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  for (int attempt = 0; attempt < kDirectoryLockTries; ++attempt) {
    if (RetryOnInterrupt([&] { return ::flock(fd, how | LOCK_NB); }) == 0) return fd;
    if (errno != EWOULDBLOCK) break;
    const timespec pause{0, kDirectoryLockPauseNanoseconds};
    ::nanosleep(&pause, nullptr);
  }
  ::close(fd);
  return -1;
}

bool LockedByNoOne(int fd) {
  return RetryOnInterrupt([&] { return ::flock(fd, LOCK_EX | LOCK_NB); }) == 0;
}

// Removes the entry `name` of the directory `dir_fd` if it is a temporary
// file of a dead run: one whose lock this call could take.
bool RemoveIfDead(int dir_fd, const char* name) {
  const int fd = RetryOnInterrupt(
      [&] { return ::openat(dir_fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC); });
  if (fd < 0) return false;
  bool removed = false;
  struct stat opened, named;
  if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && LockedByNoOne(fd) &&
      ::fstatat(dir_fd, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == opened.st_dev &&
      named.st_ino == opened.st_ino) {
    removed = ::unlinkat(dir_fd, name, 0) == 0;
  }
  ::close(fd);
  return removed;
}

}  // namespace

bool IsTemporaryName(const std::string& name) {
  const std::size_t tail = kTemporaryMark.size() + kSuffixLength;
  if (name.size() <= tail + 1 || name[0] != '.') return false;
  const std::string_view end = std::string_view(name).substr(name.size() - tail);
  return end.substr(0, kTemporaryMark.size()) == kTemporaryMark &&
         std::all_of(end.begin() + kTemporaryMark.size(), end.end(), [](char c) {
           return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
         });
}

int CreateUnnamed(const std::string& directory, int* fd) {
  *fd = -1;
#ifdef O_TMPFILE
  // Naming the file later goes through /proc; without it, no unnamed files.
  static const bool can_name = ::access("/proc/self/fd", X_OK) == 0;
  if (!can_name) return EOPNOTSUPP;
  const int made = RetryOnInterrupt(
      [&] { return ::open(directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600); });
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
    // either; the named way still keeps the file safe from sweeps, which
    // need the directory's lock.
    ::close(made);
    return EOPNOTSUPP;
  }
  *fd = made;
  return 0;
#else
  (void)directory;
  return EOPNOTSUPP;
#endif
}

int CreateNamed(const std::string& directory, const std::string& base, std::string* path, int* fd) {
  *fd = -1;
  const int directory_lock = LockDirectory(directory, LOCK_SH);
  int error = EEXIST;
  for (int attempt = 0; attempt < kNameAttempts && error == EEXIST; ++attempt) {
    *path = TemporaryPath(directory, base);
    *fd = RetryOnInterrupt([&] {
      return ::open(path->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    });
    error = *fd < 0 ? errno : 0;
  }
  // Locked before the directory's lock goes: no sweep has seen it unlocked.
  if (error == 0) RetryOnInterrupt([&] { return ::flock(*fd, LOCK_EX); });
  if (directory_lock >= 0) ::close(directory_lock);
  if (error != 0) path->clear();
  return error;
}

int Name(int fd, const std::string& directory, const std::string& base, std::string* path) {
  const std::string from = DescriptorPath(fd);
  int error = EEXIST;
  for (int attempt = 0; attempt < kNameAttempts && error == EEXIST; ++attempt) {
    *path = TemporaryPath(directory, base);
    error = ::linkat(AT_FDCWD, from.c_str(), AT_FDCWD, path->c_str(), AT_SYMLINK_FOLLOW) == 0
                ? 0
                : errno;
  }
  if (error != 0) path->clear();
  return error;
}

int SweepDead(const std::string& directory) {
  static std::vector<std::string> swept;
  if (std::find(swept.begin(), swept.end(), directory) != swept.end()) return 0;
  swept.push_back(directory);

  // The names as the run's lookups read them, mostly without a call of its
  // own: a dead run's files were there before this run began. The listing
  // needs no lock; the checks do, and under it every named temporary file
  // is locked by its live run or has no run left.
  std::vector<std::string> names;
  if (!LookupDisk().ReadDirectory(directory, &names)) return 0;
  names.erase(std::remove_if(names.begin(), names.end(),
                             [](const std::string& name) { return !IsTemporaryName(name); }),
              names.end());
  if (names.empty()) return 0;
  const int dir_fd = LockDirectory(directory, LOCK_EX);
  if (dir_fd < 0) return 0;
  int removed = 0;
  for (const std::string& name : names) removed += RemoveIfDead(dir_fd, name.c_str());
  ::close(dir_fd);
  return removed;
}

}  // namespace tovrin::temporary_files
