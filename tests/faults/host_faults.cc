// A preloaded library that makes the host refuse what a fault test names in
// the environment, so that the real programs meet it where they would meet it
// on a real machine:
//   TOVRIN_FAULT_NO_TMPFILE=1    unnamed files (O_TMPFILE) are not supported,
//                                as on a file system without them;
//   TOVRIN_FAULT_SYNC=data       fsync of a regular file fails with EIO,
//   TOVRIN_FAULT_SYNC=directory  fsync of a directory fails with EIO,
//                                as on a disk that went bad.
// Everything else goes to the C library unchanged.

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace {

bool UnnamedFilesRefused(int flags) {
#ifdef O_TMPFILE
  const char* value = std::getenv("TOVRIN_FAULT_NO_TMPFILE");
  return (flags & O_TMPFILE) == O_TMPFILE && value != nullptr && *value != '\0';
#else
  (void)flags;
  return false;
#endif
}

bool SyncRefused(int fd) {
  const char* value = std::getenv("TOVRIN_FAULT_SYNC");
  if (value == nullptr) return false;
  struct stat status;
  if (fstat(fd, &status) != 0) return false;
  return (std::strcmp(value, "data") == 0 && S_ISREG(status.st_mode)) ||
         (std::strcmp(value, "directory") == 0 && S_ISDIR(status.st_mode));
}

template <typename Function>
Function Next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

using OpenFunction = int (*)(const char*, int, ...);
using OpenAtFunction = int (*)(int, const char*, int, ...);
using SyncFunction = int (*)(int);

mode_t ModeArgument(int flags, va_list arguments) {
  // O_TMPFILE holds O_DIRECTORY's bit, so test the whole of it.
  bool has_mode = (flags & O_CREAT) != 0;
#ifdef O_TMPFILE
  has_mode = has_mode || (flags & O_TMPFILE) == O_TMPFILE;
#endif
  return has_mode ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
}

int Refuse(int error) {
  errno = error;
  return -1;
}

}  // namespace

extern "C" {

#define TOVRIN_OPEN(name)                                      \
  int name(const char* path, int flags, ...) {                 \
    va_list arguments;                                         \
    va_start(arguments, flags);                                \
    const mode_t mode = ModeArgument(flags, arguments);        \
    va_end(arguments);                                         \
    if (UnnamedFilesRefused(flags)) return Refuse(EOPNOTSUPP); \
    static const auto next = Next<OpenFunction>(#name);        \
    return next(path, flags, mode);                            \
  }
#define TOVRIN_OPENAT(name)                                    \
  int name(int directory, const char* path, int flags, ...) {  \
    va_list arguments;                                         \
    va_start(arguments, flags);                                \
    const mode_t mode = ModeArgument(flags, arguments);        \
    va_end(arguments);                                         \
    if (UnnamedFilesRefused(flags)) return Refuse(EOPNOTSUPP); \
    static const auto next = Next<OpenAtFunction>(#name);      \
    return next(directory, path, flags, mode);                 \
  }
#define TOVRIN_SYNC(name)                               \
  int name(int fd) {                                    \
    if (SyncRefused(fd)) return Refuse(EIO);            \
    static const auto next = Next<SyncFunction>(#name); \
    return next(fd);                                    \
  }

TOVRIN_OPEN(open)
TOVRIN_OPEN(open64)
TOVRIN_OPENAT(openat)
TOVRIN_OPENAT(openat64)
TOVRIN_SYNC(fsync)
TOVRIN_SYNC(fdatasync)

}  // extern "C"
