// Every errno lands on one DOS error number (DosErrorFromErrno); what its
// switch does not name, 0 included, is 5 (access denied), so that a failure
// is never success. Three come from the operations instead: a full disk on a
// write is a short write, a file not open is 6, a missing name in a missing
// directory is 3.

#include "runtime/dos_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "runtime/posix_calls.h"
#include "runtime/process.h"
#include "runtime/run_error.h"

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

namespace {

// The DOS error for a name that does not exist: "file not found" when its
// directory is there, "path not found" when the directory is missing.
int MissingNameError(const std::string& path) {
  struct stat status;
  const std::string directory = ParentDirectory(path);
  if (::stat(directory.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) return kFileNotFound;
  return kPathNotFound;
}

int OpenError(const std::string& path, int error_number) {
  return error_number == ENOENT ? MissingNameError(path) : DosErrorFromErrno(error_number);
}

constexpr std::string_view kNotOpen = "the file is not open";

}  // namespace

FileFailure DosFile::failure() const {
  if (unmapped_) return UnmappedDriveFailure(dos_name_);
  return {dos_name_, AbsoluteHostPath(host_path_), reason_};
}

int DosFile::Resolve(std::string_view dos_name) {
  dos_name_ = dos_name;
  host_path_.clear();
  reason_.clear();
  const int error = ResolveDosPath(dos_name, &host_path_);
  unmapped_ = error != 0;
  return error;
}

void DosFile::TakeResolvedName(std::string_view dos_name, std::string host_path) {
  dos_name_ = dos_name;
  host_path_ = std::move(host_path);
  unmapped_ = false;
  reason_.clear();
}

void DosFile::Adopt(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

int DosFile::Release() { return std::exchange(fd_, -1); }

int DosFile::Fail(int dos_error, std::string reason) {
  reason_ = std::move(reason);
  return dos_error;
}

int DosFile::FailWithErrno(int dos_error, int error_number) {
  return Fail(dos_error, std::strerror(error_number));
}

DosFile::~DosFile() {
  if (fd_ >= 0) ::close(fd_);
}

DosFile::DosFile(DosFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      dos_name_(std::move(other.dos_name_)),
      host_path_(std::move(other.host_path_)),
      unmapped_(other.unmapped_),
      reason_(std::move(other.reason_)) {}

DosFile& DosFile::operator=(DosFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    dos_name_ = std::move(other.dos_name_);
    host_path_ = std::move(other.host_path_);
    unmapped_ = other.unmapped_;
    reason_ = std::move(other.reason_);
  }
  return *this;
}

int DosFile::Open(std::string_view dos_name, int open_mode) {
  if ((open_mode & 0x07) != 0) {
    dos_name_ = dos_name;
    host_path_.clear();
    unmapped_ = false;
    return Fail(12, "invalid open mode");  // DOS: invalid access code
  }
  if (const int error = Resolve(dos_name); error != 0) return error;
  // A file still open is given up for the new one; how its close went is
  // no concern of this open.
  if (fd_ >= 0) (void)Close();
  const std::string& path = host_path_;
  const int fd = RetryOnInterrupt([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); });
  if (fd < 0) return FailWithErrno(OpenError(path, errno), errno);
  // O_RDONLY opens a directory too; DOS refuses it.
  struct stat status;
  int error = 0, error_number = 0;
  if (::fstat(fd, &status) != 0) {
    error_number = errno;
    error = DosErrorFromErrno(error_number);
  } else if (S_ISDIR(status.st_mode)) {
    error_number = EISDIR;
    error = kAccessDenied;
  }
  if (error != 0) {
    ::close(fd);
    return FailWithErrno(error, error_number);
  }
  fd_ = fd;
  return 0;
}

int DosFile::Read(void* buffer, std::size_t count, std::size_t* moved) {
  *moved = 0;
  if (fd_ < 0) return Fail(kInvalidHandle, std::string(kNotOpen));
  auto* bytes = static_cast<char*>(buffer);
  while (*moved < count) {
    const ssize_t got =
        RetryOnInterrupt([&] { return ::read(fd_, bytes + *moved, count - *moved); });
    if (got < 0) return FailWithErrno(DosErrorFromErrno(errno), errno);
    if (got == 0) break;
    *moved += static_cast<std::size_t>(got);
  }
  return 0;
}

int DosFile::ReadAt(std::uint64_t offset, void* buffer, std::size_t count, std::size_t* moved) {
  *moved = 0;
  if (fd_ < 0) return Fail(kInvalidHandle, std::string(kNotOpen));
  auto* bytes = static_cast<char*>(buffer);
  while (*moved < count) {
    const ssize_t got = RetryOnInterrupt([&] {
      return ::pread(fd_, bytes + *moved, count - *moved, static_cast<off_t>(offset + *moved));
    });
    if (got < 0) return FailWithErrno(DosErrorFromErrno(errno), errno);
    if (got == 0) break;
    *moved += static_cast<std::size_t>(got);
  }
  return 0;
}

int DosFile::Write(const void* buffer, std::size_t count, std::size_t* moved) {
  *moved = 0;
  if (fd_ < 0) return Fail(kInvalidHandle, std::string(kNotOpen));
  IgnoreFileSizeSignal();
  const auto* bytes = static_cast<const char*>(buffer);
  while (*moved < count) {
    const ssize_t put =
        RetryOnInterrupt([&] { return ::write(fd_, bytes + *moved, count - *moved); });
    if (put > 0) {
      *moved += static_cast<std::size_t>(put);
      continue;
    }
    // A disk that takes no more shows as a short write, as under DOS; the
    // caller sees *moved < count. Any other failure before the first byte is
    // the failure itself.
    if (put == 0)
      return Fail(
          0, "the file took " + std::to_string(*moved) + " of " + std::to_string(count) + " bytes");
    const int error_number = errno;
    if (error_number == ENOSPC || error_number == EDQUOT || error_number == EFBIG || *moved > 0) {
      return FailWithErrno(0, error_number);
    }
    return FailWithErrno(DosErrorFromErrno(error_number), error_number);
  }
  return 0;
}

int DosFile::Size(std::uint64_t* size) {
  *size = 0;
  if (fd_ < 0) return Fail(kInvalidHandle, std::string(kNotOpen));
  struct stat status;
  if (::fstat(fd_, &status) != 0) return FailWithErrno(DosErrorFromErrno(errno), errno);
  *size = static_cast<std::uint64_t>(status.st_size);
  return 0;
}

int DosFile::Close() {
  if (fd_ < 0) return Fail(kInvalidHandle, std::string(kNotOpen));
  const int fd = std::exchange(fd_, -1);
  // The descriptor is gone after close() even when it fails; EINTR means
  // only that the wait for pending I/O was cut short.
  if (::close(fd) != 0 && errno != EINTR) return FailWithErrno(DosErrorFromErrno(errno), errno);
  return 0;
}

}  // namespace tovrin
