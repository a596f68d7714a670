#include "runtime/system_calls_posix.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

namespace tovrin {
namespace {

// The real calls, each behind a function of its own, so that the table
// holds plain addresses from the start of the program on.
int Open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
ssize_t Read(int fd, void* buffer, std::size_t count) { return ::read(fd, buffer, count); }
ssize_t Pread(int fd, void* buffer, std::size_t count, off_t offset) {
  return ::pread(fd, buffer, count, offset);
}
ssize_t Write(int fd, const void* buffer, std::size_t count) { return ::write(fd, buffer, count); }
ssize_t Pwrite(int fd, const void* buffer, std::size_t count, off_t offset) {
  return ::pwrite(fd, buffer, count, offset);
}
int Close(int fd) { return ::close(fd); }
int Fstat(int fd, struct stat* status) { return ::fstat(fd, status); }
int Fsync(int fd) { return ::fsync(fd); }
int Fdatasync(int fd) { return ::fdatasync(fd); }
int SyncFileRange(int fd, off_t offset, off_t count, unsigned flags) {
  return ::sync_file_range(fd, offset, count, flags);
}
int Rename(const char* from, const char* to) { return ::rename(from, to); }

constexpr PosixSystemCalls kDefaults = {
    .open = Open,
    .read = Read,
    .pread = Pread,
    .write = Write,
    .pwrite = Pwrite,
    .close = Close,
    .fstat = Fstat,
    .fsync = Fsync,
    .fdatasync = Fdatasync,
    .sync_file_range = SyncFileRange,
    .rename = Rename,
};

}  // namespace

namespace system_calls_internal {
constinit PosixSystemCalls table = kDefaults;
}  // namespace system_calls_internal

const PosixSystemCalls& DefaultSystemCalls() { return kDefaults; }

}  // namespace tovrin
