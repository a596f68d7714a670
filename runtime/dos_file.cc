// The file layer's rules above the host: names resolved through the lookup,
// the open modes, the record of what failed for the messages, and the
// reads that take as many bytes as the file gives. Each host call is one of
// runtime/file_host.h.

#include "runtime/dos_file.h"

#include <utility>

#include "runtime/file_calls.h"
#include "runtime/file_host.h"
#include "runtime/process.h"
#include "runtime/run_error.h"

namespace tovrin {

namespace {

// The reason recorded by each operation that finds no open descriptor; it goes with the number
// kInvalidHandle.
constexpr std::string_view kNotOpen = "the file is not open";

}  // namespace

// An unmapped drive has no host path to show, so that failure is built from the DOS name alone. In
// the other case the host path is made absolute here, at the time of asking, and not when the name
// was resolved.
FileFailure DosFile::failure() const {
  if (unmapped_) return UnmappedDriveFailure(dos_name_);
  return {dos_name_, AbsoluteHostPath(host_path_), reason_};
}

// Path and reason are cleared before the lookup, so that an earlier failure is not told of the new
// name. The descriptor is left alone.
int DosFile::Resolve(std::string_view dos_name, DiskInterface& disk) {
  dos_name_ = dos_name;
  host_path_.clear();
  reason_.clear();
  const int error = ResolveDosPath(dos_name, disk, &host_path_);
  unmapped_ = error != 0;
  return error;
}

void DosFile::TakeResolvedName(std::string_view dos_name, std::string host_path) {
  dos_name_ = dos_name;
  host_path_ = std::move(host_path);
  unmapped_ = false;
  reason_.clear();
}

// The name and path stay as they were: a caller that wants failure() to name the file calls
// Resolve or TakeResolvedName as well. A negative `fd` leaves the file closed.
void DosFile::Adopt(int fd) {
  if (fd_ >= 0) file_host::Close(fd_);
  fd_ = fd;
}

int DosFile::Release() { return std::exchange(fd_, -1); }

int DosFile::Fail(int dos_error, std::string reason) {
  reason_ = std::move(reason);
  return dos_error;
}

// The result of this close is dropped; a caller that must know of a failed close calls Close()
// itself.
DosFile::~DosFile() {
  if (fd_ >= 0) file_host::Close(fd_);
}

// The source is left with -1, so its destructor does not close the descriptor that now belongs
// here.
DosFile::DosFile(DosFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      dos_name_(std::move(other.dos_name_)),
      host_path_(std::move(other.host_path_)),
      unmapped_(other.unmapped_),
      reason_(std::move(other.reason_)) {}

DosFile& DosFile::operator=(DosFile&& other) noexcept {
  // Without this test a self-move would close the descriptor and then keep its number as if it
  // were open.
  if (this != &other) {
    if (fd_ >= 0) file_host::Close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    dos_name_ = std::move(other.dos_name_);
    host_path_ = std::move(other.host_path_);
    unmapped_ = other.unmapped_;
    reason_ = std::move(other.reason_);
  }
  return *this;
}

int DosFile::Open(std::string_view dos_name, int open_mode, DiskInterface& disk) {
  // Only the access bits count: 42h & 07h is 2 and is refused, while 40h & 07h is 0 and passes.
  // The refusal comes before the lookup and leaves a file already open as it is.
  if ((open_mode & 0x07) != 0) {
    dos_name_ = dos_name;
    host_path_.clear();
    unmapped_ = false;
    return Fail(12, "invalid open mode");  // DOS: invalid access code
  }
  if (const int error = Resolve(dos_name, disk); error != 0) return error;
  // A file still open is given up for the new one; how its close went is
  // no concern of this open.
  if (fd_ >= 0) (void)Close();
  int fd = -1;
  file_host::Status opened = file_host::Open(host_path_, file_host::Access::kRead, &fd);
  if (opened.error != 0) return Fail(opened.error, std::move(opened.reason));
  fd_ = fd;
  return 0;
}

int DosFile::Read(void* buffer, std::size_t count, std::size_t* moved) {
  *moved = 0;
  if (fd_ < 0) return Fail(kInvalidHandle, std::string(kNotOpen));
  auto* bytes = static_cast<char*>(buffer);
  // One host read may give less than was asked, so the loop goes on until the count is met or a
  // read gives 0, the end of the file. With 6 bytes left and 16 asked, it returns 0 with 6 moved.
  // After an error `*moved` still counts the bytes read before it.
  while (*moved < count) {
    std::size_t got = 0;
    file_host::Status read = file_host::Read(fd_, bytes + *moved, count - *moved, &got);
    if (read.error != 0) return Fail(read.error, std::move(read.reason));
    if (got == 0) break;
    *moved += got;
  }
  return 0;
}

int DosFile::ReadAt(std::uint64_t offset, void* buffer, std::size_t count, std::size_t* moved) {
  *moved = 0;
  if (fd_ < 0) return Fail(kInvalidHandle, std::string(kNotOpen));
  auto* bytes = static_cast<char*>(buffer);
  while (*moved < count) {
    std::size_t got = 0;
    file_host::Status read =
        file_host::ReadAt(fd_, offset + *moved, bytes + *moved, count - *moved, &got);
    if (read.error != 0) return Fail(read.error, std::move(read.reason));
    if (got == 0) break;
    *moved += got;
  }
  return 0;
}

int DosFile::Write(const void* buffer, std::size_t count, std::size_t* moved) {
  *moved = 0;
  if (fd_ < 0) return Fail(kInvalidHandle, std::string(kNotOpen));
  // This comes before the write because SIGXFSZ ends a process by default; ignored, a write over
  // the size limit returns an error instead.
  IgnoreFileSizeSignal();
  file_host::Status written = file_host::Write(fd_, buffer, count, moved);
  // A short write keeps its reason for failure(), with 0 for the caller.
  if (written.error != 0 || *moved < count) return Fail(written.error, std::move(written.reason));
  return 0;
}

int DosFile::Size(std::uint64_t* size) {
  *size = 0;
  if (fd_ < 0) return Fail(kInvalidHandle, std::string(kNotOpen));
  file_host::Status measured = file_host::Size(fd_, size);
  if (measured.error != 0) return Fail(measured.error, std::move(measured.reason));
  return 0;
}

int DosFile::Close() {
  if (fd_ < 0) return Fail(kInvalidHandle, std::string(kNotOpen));
  // The descriptor is forgotten before the result is known, so a failed close is not tried again
  // on a number the system may have given to another file.
  file_host::Status closed = file_host::Close(std::exchange(fd_, -1));
  if (closed.error != 0) return Fail(closed.error, std::move(closed.reason));
  return 0;
}

}  // namespace tovrin
