// The fault injector of the POSIX test programs: before main() it puts the
// faults that the environment names (testing/fault_injection.h) in the
// system-call table of the host files (runtime/system_calls_posix.h). Each
// entry it takes hands every call it does not refuse on to the call that
// was there before.

#include "testing/fault_injection.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "runtime/system_calls_posix.h"

namespace tovrin::fault_injection {

unsigned long HostErrorNamed(const std::string& name, Kind) {
  char* end = nullptr;
  const long number = std::strtol(name.c_str(), &end, 10);
  if (end != name.c_str() && *end == '\0')
    return number > 0 ? static_cast<unsigned long>(number) : 0;
  for (int e = 1; e < 4096; ++e) {
    const char* known = strerrorname_np(e);
    if (known != nullptr && name == known) return static_cast<unsigned long>(e);
  }
  return 0;
}

namespace {

// The calls that were in the table before, which the injector's own hand
// calls on to.
PosixSystemCalls next;

std::string DescriptorPath(int fd) {
  char path[4096];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t length = ::readlink(link.c_str(), path, sizeof path - 1);
  return std::string(path, length < 0 ? 0 : static_cast<std::size_t>(length));
}

// `name` as an absolute path: a relative one from the current directory,
// "./" in front dropped.
std::string AbsolutePath(const char* name) {
  if (name == nullptr) name = "";
  if (name[0] == '/') return name;
  char base[4096];
  if (::getcwd(base, sizeof base) == nullptr) base[0] = '\0';
  while (name[0] == '.' && name[1] == '/') name += 2;
  if (std::strcmp(name, ".") == 0 || name[0] == '\0') return base;
  return std::string(base) + "/" + name;
}

Plan& plan() { return Plan::FromEnvironment(); }

const Fault* OnDescriptor(Kind kind, int fd) {
  if (!plan().Any(kind)) return nullptr;
  return plan().Injected(kind, DescriptorPath(fd));
}

int Refuse(unsigned long error) {
  errno = static_cast<int>(error);
  return -1;
}

// The transfer `call(count)` with `fault` applied (none when null).
template <typename Call>
ssize_t Transfer(const Fault* fault, std::size_t count, Call call) {
  if (fault == nullptr) return call(count);
  switch (fault->outcome) {
    case Outcome::kShort:
      return call(std::min<std::size_t>(count, 1));
    case Outcome::kZero:
      return 0;
    case Outcome::kError:
      break;
  }
  return Refuse(fault->error);
}

bool SyncRefused(int fd) {
  const std::string& sync = plan().sync();
  if (sync.empty()) return false;
  struct stat status;
  if (next.fstat(fd, &status) != 0) return false;
  return (sync == "data" && S_ISREG(status.st_mode)) ||
         (sync == "directory" && S_ISDIR(status.st_mode));
}

int Open(const char* path, int flags, mode_t mode) {
  // O_TMPFILE holds O_DIRECTORY's bit, so the whole of it is tested.
  if (plan().no_tmpfile() && (flags & O_TMPFILE) == O_TMPFILE) return Refuse(EOPNOTSUPP);
  if (plan().Any(Kind::kOpen)) {
    if (const Fault* fault = plan().Injected(Kind::kOpen, AbsolutePath(path))) {
      return Refuse(fault->error);
    }
  }
  return next.open(path, flags, mode);
}

ssize_t Read(int fd, void* buffer, std::size_t count) {
  return Transfer(OnDescriptor(Kind::kRead, fd), count,
                  [&](std::size_t n) { return next.read(fd, buffer, n); });
}

ssize_t Pread(int fd, void* buffer, std::size_t count, off_t offset) {
  return Transfer(OnDescriptor(Kind::kPread, fd), count,
                  [&](std::size_t n) { return next.pread(fd, buffer, n, offset); });
}

ssize_t Write(int fd, const void* buffer, std::size_t count) {
  return Transfer(OnDescriptor(Kind::kWrite, fd), count,
                  [&](std::size_t n) { return next.write(fd, buffer, n); });
}

ssize_t Pwrite(int fd, const void* buffer, std::size_t count, off_t offset) {
  return Transfer(OnDescriptor(Kind::kPwrite, fd), count,
                  [&](std::size_t n) { return next.pwrite(fd, buffer, n, offset); });
}

int Close(int fd) {
  const Fault* fault = OnDescriptor(Kind::kClose, fd);
  const int closed = next.close(fd);
  return fault == nullptr ? closed : Refuse(fault->error);
}

int Fstat(int fd, struct stat* status) {
  if (const Fault* fault = OnDescriptor(Kind::kFstat, fd)) return Refuse(fault->error);
  return next.fstat(fd, status);
}

template <int (*PosixSystemCalls::*entry)(int)>
int Sync(int fd) {
  if (SyncRefused(fd)) return Refuse(EIO);
  if (const Fault* fault = OnDescriptor(Kind::kFsync, fd)) return Refuse(fault->error);
  return (next.*entry)(fd);
}

int SyncFileRange(int fd, off_t offset, off_t count, unsigned flags) {
  if (const Fault* fault = OnDescriptor(Kind::kFsync, fd)) return Refuse(fault->error);
  return next.sync_file_range(fd, offset, count, flags);
}

int Rename(const char* from, const char* to) {
  if (plan().Any(Kind::kRename)) {
    if (const Fault* fault = plan().Injected(Kind::kRename, AbsolutePath(to), AbsolutePath(from))) {
      return Refuse(fault->error);
    }
  }
  return next.rename(from, to);
}

// Takes the entries that the environment's faults need, before main().
[[maybe_unused]] const bool installed = [] {
  Plan& faults = plan();
  next = SystemCalls();
  if (faults.no_tmpfile() || faults.Any(Kind::kOpen)) SetSystemCall(&PosixSystemCalls::open, Open);
  if (faults.Any(Kind::kRead)) SetSystemCall(&PosixSystemCalls::read, Read);
  if (faults.Any(Kind::kPread)) SetSystemCall(&PosixSystemCalls::pread, Pread);
  if (faults.Any(Kind::kWrite)) SetSystemCall(&PosixSystemCalls::write, Write);
  if (faults.Any(Kind::kPwrite)) SetSystemCall(&PosixSystemCalls::pwrite, Pwrite);
  if (faults.Any(Kind::kClose)) SetSystemCall(&PosixSystemCalls::close, Close);
  if (faults.Any(Kind::kFstat)) SetSystemCall(&PosixSystemCalls::fstat, Fstat);
  if (!faults.sync().empty() || faults.Any(Kind::kFsync)) {
    SetSystemCall(&PosixSystemCalls::fsync, Sync<&PosixSystemCalls::fsync>);
    SetSystemCall(&PosixSystemCalls::fdatasync, Sync<&PosixSystemCalls::fdatasync>);
  }
  if (faults.Any(Kind::kFsync)) SetSystemCall(&PosixSystemCalls::sync_file_range, SyncFileRange);
  if (faults.Any(Kind::kRename)) SetSystemCall(&PosixSystemCalls::rename, Rename);
  return true;
}();

}  // namespace
}  // namespace tovrin::fault_injection
