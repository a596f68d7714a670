// The file layer's host calls on POSIX, and the one table from errno to DOS
// error numbers. The programs report every file failure as a DOS error
// number, so every errno a file call can give lands on one of a few codes.
// ENOENT is 2 (file not found). ENOTDIR, ENAMETOOLONG and ELOOP are 3 (path
// not found: a directory on the way is missing or unusable). EMFILE and
// ENFILE are 4 (too many open files). EROFS is 150 (write-protected disk).
// EIO, ENXIO, ENODEV and ENOMEDIUM are 152 (drive not ready), and so are the
// faults of a network or removable file system that went away (ESTALE,
// ETIMEDOUT, ENOTCONN, EHOSTDOWN, EHOSTUNREACH, ENETDOWN, ENETUNREACH,
// ECONNRESET, ECONNABORTED, EREMOTEIO, ENOLINK, ECOMM). Everything else is a
// refusal and 5 (access denied): EACCES, EPERM, EISDIR, EEXIST, ETXTBSY and
// EBUSY first of all; EBADF, which a call gives for a write to a file opened
// for reading; ENOSPC, EDQUOT and EFBIG where a create or a close meets them
// (a write that meets them is a short write instead, which is how DOS shows a
// full disk); EINVAL, EXDEV, ENOMEM; and any errno not named here, 0
// included, so that a failure is never reported as success. Two numbers come
// from the operations, not from errno: an operation on a file that is not
// open is 6 (invalid handle), and ENOENT for a name whose directory does not
// exist is 3, as DOS says, not 2.

#include "runtime/file_host.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "runtime/dos_file.h"
#include "runtime/dos_lookup.h"
#include "runtime/dos_name.h"
#include "runtime/file_calls.h"
#include "runtime/file_calls_posix.h"
#include "runtime/file_failure.h"
#include "runtime/run_error.h"
#include "runtime/system_calls_posix.h"

namespace tovrin {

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
    case ENOMEDIUM:
    case ESTALE:
    case ETIMEDOUT:
    case ENOTCONN:
    case EHOSTDOWN:
    case EHOSTUNREACH:
    case ENETDOWN:
    case ENETUNREACH:
    case ECONNRESET:
    case ECONNABORTED:
    case EREMOTEIO:
    case ENOLINK:
    case ECOMM:
      return kDriveNotReady;
    default:
      return kAccessDenied;
  }
}

bool IsDiskFull(int error_number) {
  return error_number == ENOSPC || error_number == EDQUOT || error_number == EFBIG;
}

std::optional<std::string> DriveRootFromEnvironment(char letter) {
  const std::string variable = std::string("TOVRIN_DRIVE_") + letter;
  const char* value = std::getenv(variable.c_str());
  if (value == nullptr) return std::nullopt;
  return TypedDriveMap(value);
}

bool HostDisk::Exists(const std::string& path) {
  struct stat status;
  return ::lstat(path.c_str(), &status) == 0;
}

bool HostDisk::ReadDirectory(const std::string& directory, std::vector<std::string>* names) {
  names->clear();
  DIR* stream = ::opendir(directory.c_str());
  if (stream == nullptr) return false;
  while (const dirent* entry = ::readdir(stream)) names->emplace_back(entry->d_name);
  ::closedir(stream);
  return true;
}

std::string AbsoluteHostPath(const std::string& host_path) {
  if (!host_path.empty() && host_path[0] == '/') return host_path;
  std::string directory(4096, '\0');
  if (::getcwd(directory.data(), directory.size()) == nullptr) return host_path;
  directory.resize(std::strlen(directory.c_str()));
  if (host_path.empty()) return directory;
  if (directory.back() != '/') directory += '/';
  return directory + host_path;
}

namespace file_host {
namespace {

Status Failed(int dos_error, int error_number) { return {dos_error, std::strerror(error_number)}; }

Status FailedWithErrno(int error_number) {
  return Failed(DosErrorFromErrno(error_number), error_number);
}

// The DOS error for a name that does not exist: "file not found" when its
// directory is there, "path not found" when the directory is missing.
int MissingNameError(const std::string& path) {
  struct stat status;
  const std::string directory = ParentDirectory(path);
  if (::stat(directory.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) return kFileNotFound;
  return kPathNotFound;
}

Status OpenFailed(const std::string& path, int error_number) {
  return Failed(error_number == ENOENT ? MissingNameError(path) : DosErrorFromErrno(error_number),
                error_number);
}

}  // namespace

Status Open(const std::string& path, Access access, int* fd) {
  *fd = -1;
  const int flags = access == Access::kRead    ? O_RDONLY
                    : access == Access::kWrite ? O_WRONLY
                                               : O_RDWR;
  const int opened =
      RetryOnInterrupt([&] { return SystemCalls().open(path.c_str(), flags | O_CLOEXEC, 0); });
  if (opened < 0) return OpenFailed(path, errno);
  // O_RDONLY opens a directory too; DOS refuses it.
  struct stat status;
  int error_number = 0;
  if (SystemCalls().fstat(opened, &status) != 0) {
    error_number = errno;
  } else if (S_ISDIR(status.st_mode)) {
    error_number = EISDIR;
  }
  if (error_number != 0) {
    SystemCalls().close(opened);
    return FailedWithErrno(error_number);
  }
  *fd = opened;
  return {};
}

Status Create(const std::string& path, int* fd) {
  *fd = RetryOnInterrupt([&] {
    return SystemCalls().open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  });
  if (*fd < 0) return OpenFailed(path, errno);
  return {};
}

Status Read(int fd, void* buffer, std::size_t count, std::size_t* moved) {
  *moved = 0;
  const ssize_t got = RetryOnInterrupt([&] { return SystemCalls().read(fd, buffer, count); });
  if (got < 0) return FailedWithErrno(errno);
  *moved = static_cast<std::size_t>(got);
  return {};
}

Status ReadAt(int fd, std::uint64_t offset, void* buffer, std::size_t count, std::size_t* moved) {
  *moved = 0;
  const ssize_t got = RetryOnInterrupt(
      [&] { return SystemCalls().pread(fd, buffer, count, static_cast<off_t>(offset)); });
  if (got < 0) return FailedWithErrno(errno);
  *moved = static_cast<std::size_t>(got);
  return {};
}

Status Write(int fd, const void* buffer, std::size_t count, std::size_t* moved) {
  *moved = 0;
  const auto* bytes = static_cast<const char*>(buffer);
  while (*moved < count) {
    const ssize_t put =
        RetryOnInterrupt([&] { return SystemCalls().write(fd, bytes + *moved, count - *moved); });
    if (put > 0) {
      *moved += static_cast<std::size_t>(put);
      continue;
    }
    // A disk that takes no more shows as a short write, as under DOS; the
    // caller sees *moved < count. Any other failure before the first byte is
    // the failure itself.
    if (put == 0) {
      return {
          0, "the file took " + std::to_string(*moved) + " of " + std::to_string(count) + " bytes"};
    }
    const int error_number = errno;
    if (error_number == ENOSPC || error_number == EDQUOT || error_number == EFBIG || *moved > 0) {
      return Failed(0, error_number);
    }
    return FailedWithErrno(error_number);
  }
  return {};
}

Status Size(int fd, std::uint64_t* size) {
  *size = 0;
  struct stat status;
  if (SystemCalls().fstat(fd, &status) != 0) return FailedWithErrno(errno);
  *size = static_cast<std::uint64_t>(status.st_size);
  return {};
}

Status Close(int fd) {
  // The descriptor is gone after close() even when it fails; EINTR means
  // only that the wait for pending I/O was cut short.
  if (SystemCalls().close(fd) != 0 && errno != EINTR) return FailedWithErrno(errno);
  return {};
}

bool DirectoryWritable(const std::string& directory, std::string* reason) {
  if (::faccessat(AT_FDCWD, directory.c_str(), W_OK, AT_EACCESS) == 0) return true;
  *reason = std::strerror(errno);
  return false;
}

bool FilesHaveOwners() { return true; }

bool RunsAsSuperuser() { return ::geteuid() == 0; }

std::string AccountName(unsigned id) {
  std::string buffer(4096, '\0');
  struct passwd entry;
  struct passwd* found = nullptr;
  if (::getpwuid_r(static_cast<uid_t>(id), &entry, buffer.data(), buffer.size(), &found) == 0 &&
      found != nullptr) {
    return found->pw_name;
  }
  return "uid " + std::to_string(id);
}

std::string RunnerName() { return AccountName(::geteuid()); }

Status Stat(const std::string& path, struct stat* status) {
  if (::stat(path.c_str(), status) == 0) return {};
  return OpenFailed(path, errno);
}

}  // namespace file_host
}  // namespace tovrin
