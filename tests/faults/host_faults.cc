// A preloaded library that makes the host refuse what a fault test names in
// the environment, so that the real programs meet it where they would meet it
// on a real machine:
//   TOVRIN_FAULT_NO_TMPFILE=1    unnamed files (O_TMPFILE) are not supported,
//                                as on a file system without them;
//   TOVRIN_FAULT_SYNC=data       fsync of a regular file fails with EIO,
//   TOVRIN_FAULT_SYNC=directory  fsync of a directory fails with EIO,
//                                as on a disk that went bad;
//   TOVRIN_FAULT_CALL=KIND:PATTERN:NTH:RESULT[;...]
//                                the NTH call of KIND on a file that PATTERN
//                                matches has RESULT instead of its own;
//   TOVRIN_FAULT_LOG=FILE        each such injected result is noted as a line
//                                "KIND PATH NTH RESULT" at the end of FILE.
//
// KIND is one of
//   open    open, open64, openat, openat64, creat, creat64 and the
//           fortified __open_2 family: PATH is the name opened;
//   read    read, __read_chk;
//   pread   pread, pread64, __pread_chk, __pread64_chk;
//   write   write;
//   pwrite  pwrite, pwrite64;
//   close   close (the descriptor is closed even when RESULT is an error, as
//           Linux does);
//   fsync   fsync, fdatasync, syncfs, sync_file_range;
//   rename  rename, renameat, renameat2: PATH is either of the two names;
//   fstat   fstat, fstat64.
// For the calls on a descriptor, PATH is where /proc/self/fd/N leads: an
// unnamed file shows as "DIR/#INODE (deleted)", a pipe as "pipe:[INODE]".
// A relative name is taken from the current directory (or the directory
// descriptor of an ...at call), so every PATH is absolute.
//
// PATTERN is a shell pattern (fnmatch, with * matching / as well) that must
// match the end of PATH: "CALLER" matches ".../board/CALLER", "GEN/*" every
// file in a directory GEN, "GEN/#*" the unnamed files there. Several
// patterns may be given, separated by "|"; one matching is enough.
//
// NTH counts the calls of KIND whose PATH matches, from 1: "2" is the second
// such call only, "2+" the second and every one after it.
//
// RESULT is an errno name ("EIO", "ENOSPC") or number, which the call
// returns as -1 with errno set, having done nothing (close excepted); or,
// for read, pread, write and pwrite only, "short" (the call moves one byte
// at most, as a transfer cut off by a signal, or a network file system's,
// can) or "zero" (the call moves nothing: the end of the file for a read, a
// disk that took nothing for a write).
//
// A TOVRIN_FAULT_CALL that cannot be read ends the program at its first
// intercepted call with status 125 and a line on standard error, so that a
// test never runs without the fault it meant. Everything else goes to the C
// library unchanged.

#include <dlfcn.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

template <typename Function>
Function Next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

using OpenFunction = int (*)(const char*, int, ...);
using OpenAtFunction = int (*)(int, const char*, int, ...);
using SyncFunction = int (*)(int);
using ReadFunction = ssize_t (*)(int, void*, size_t);
using PreadFunction = ssize_t (*)(int, void*, size_t, off_t);
using WriteFunction = ssize_t (*)(int, const void*, size_t);
using PwriteFunction = ssize_t (*)(int, const void*, size_t, off_t);
using CloseFunction = int (*)(int);
using FstatFunction = int (*)(int, struct stat*);

// The library's own calls go to the C library directly, never through the
// faults it injects.
int RealFstat(int fd, struct stat* status) {
  static const auto next = Next<FstatFunction>("fstat");
  return next(fd, status);
}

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
  if (RealFstat(fd, &status) != 0) return false;
  return (std::strcmp(value, "data") == 0 && S_ISREG(status.st_mode)) ||
         (std::strcmp(value, "directory") == 0 && S_ISDIR(status.st_mode));
}

// --- Chosen calls (TOVRIN_FAULT_CALL) --------------------------------------

enum class Kind { kOpen, kRead, kPread, kWrite, kPwrite, kClose, kFsync, kRename, kFstat };

constexpr struct {
  const char* name;
  Kind kind;
  bool transfers;  // takes "short" and "zero"
} kKinds[] = {
    {"open", Kind::kOpen, false},    {"read", Kind::kRead, true},
    {"pread", Kind::kPread, true},   {"write", Kind::kWrite, true},
    {"pwrite", Kind::kPwrite, true}, {"close", Kind::kClose, false},
    {"fsync", Kind::kFsync, false},  {"rename", Kind::kRename, false},
    {"fstat", Kind::kFstat, false},
};

enum class Outcome { kError, kShort, kZero };

constexpr int kMaxFaults = 8;
constexpr std::size_t kTextSize = 512;
constexpr std::size_t kPathSize = 4096;
constexpr std::size_t kProblemSize = 2 * kTextSize;

struct Fault {
  Kind kind;
  const char* kind_name;
  char patterns[kTextSize];  // "|"-separated
  long nth;
  bool onward;  // every matching call from the nth on
  Outcome outcome;
  int error_number;
  char result[32];  // as written, for the log
  long seen;        // matching calls so far
};

struct Faults {
  Fault list[kMaxFaults];
  int count = 0;
  char problem[kProblemSize] = "";  // why TOVRIN_FAULT_CALL could not be read
};

int ErrnoNamed(const char* name) {
  char* end = nullptr;
  const long number = std::strtol(name, &end, 10);
  if (end != name && *end == '\0') return number > 0 ? static_cast<int>(number) : 0;
  for (int e = 1; e < 4096; ++e) {
    const char* known = strerrorname_np(e);
    if (known != nullptr && std::strcmp(known, name) == 0) return e;
  }
  return 0;
}

// Reads one "KIND:PATTERN:NTH:RESULT"; the pattern may hold colons itself.
bool ParseFault(const char* text, std::size_t length, Fault* fault, char* problem) {
  char fault_text[kTextSize];
  if (length >= sizeof fault_text) {
    std::snprintf(problem, kProblemSize, "too long: %.*s", static_cast<int>(length), text);
    return false;
  }
  std::memcpy(fault_text, text, length);
  fault_text[length] = '\0';
  char* first = std::strchr(fault_text, ':');
  char* last = std::strrchr(fault_text, ':');
  char* middle = nullptr;
  if (first != nullptr && last != first) {
    *last = '\0';
    middle = std::strrchr(fault_text, ':');
  }
  if (middle == nullptr || middle == first) {
    std::snprintf(problem, kProblemSize, "not KIND:PATTERN:NTH:RESULT: %s", fault_text);
    return false;
  }
  *first = *middle = '\0';
  const char* kind = fault_text;
  const char* pattern = first + 1;
  const char* nth = middle + 1;
  const char* result = last + 1;

  bool transfers = false;
  fault->kind_name = nullptr;
  for (const auto& known : kKinds) {
    if (std::strcmp(known.name, kind) == 0) {
      fault->kind = known.kind;
      fault->kind_name = known.name;
      transfers = known.transfers;
    }
  }
  if (fault->kind_name == nullptr) {
    std::snprintf(problem, kProblemSize, "unknown kind of call: %s", kind);
    return false;
  }
  if (*pattern == '\0') {
    std::snprintf(problem, kProblemSize, "empty pattern for %s", kind);
    return false;
  }
  std::snprintf(fault->patterns, sizeof fault->patterns, "%s", pattern);

  char* end = nullptr;
  fault->nth = std::strtol(nth, &end, 10);
  fault->onward = end != nth && std::strcmp(end, "+") == 0;
  if (end == nth || fault->nth < 1 || (*end != '\0' && !fault->onward)) {
    std::snprintf(problem, kProblemSize, "not a call number (1, 2, ... or 1+, 2+, ...): %s", nth);
    return false;
  }

  std::snprintf(fault->result, sizeof fault->result, "%s", result);
  fault->error_number = 0;
  if (std::strcmp(result, "short") == 0 || std::strcmp(result, "zero") == 0) {
    if (!transfers) {
      std::snprintf(problem, kProblemSize, "%s takes an errno, not %s", kind, result);
      return false;
    }
    fault->outcome = result[0] == 's' ? Outcome::kShort : Outcome::kZero;
  } else {
    fault->outcome = Outcome::kError;
    fault->error_number = ErrnoNamed(result);
    if (fault->error_number == 0) {
      std::snprintf(problem, kProblemSize, "not an errno, short or zero: %s", result);
      return false;
    }
  }
  fault->seen = 0;
  return true;
}

Faults& ChosenFaults() {
  static Faults faults = [] {
    Faults chosen;
    const char* value = std::getenv("TOVRIN_FAULT_CALL");
    if (value == nullptr) return chosen;
    for (const char* at = value; *at != '\0';) {
      const char* end = std::strchr(at, ';');
      const std::size_t length = end == nullptr ? std::strlen(at) : end - at;
      if (length > 0) {
        if (chosen.count == kMaxFaults) {
          std::snprintf(chosen.problem, sizeof chosen.problem, "more than %d faults", kMaxFaults);
          break;
        }
        if (!ParseFault(at, length, &chosen.list[chosen.count], chosen.problem)) break;
        ++chosen.count;
      }
      at += length + (end == nullptr ? 0 : 1);
    }
    return chosen;
  }();
  if (faults.problem[0] != '\0') {
    const char* prefix = "host_faults: TOVRIN_FAULT_CALL: ";
    static const auto write = Next<WriteFunction>("write");
    write(2, prefix, std::strlen(prefix));
    write(2, faults.problem, std::strlen(faults.problem));
    write(2, "\n", 1);
    _exit(125);
  }
  return faults;
}

bool AnyFault(Kind kind) {
  const Faults& faults = ChosenFaults();
  for (int i = 0; i < faults.count; ++i) {
    if (faults.list[i].kind == kind) return true;
  }
  return false;
}

// Whether one of the "|"-separated patterns matches the end of `path`.
bool Matches(const char* patterns, const char* path) {
  for (const char* at = patterns;;) {
    const char* end = std::strchr(at, '|');
    const std::size_t length = end == nullptr ? std::strlen(at) : end - at;
    char pattern[kTextSize + 1];
    pattern[0] = '*';
    std::memcpy(pattern + 1, at, length);
    pattern[length + 1] = '\0';
    if (length > 0 && fnmatch(pattern, path, 0) == 0) return true;
    if (end == nullptr) return false;
    at = end + 1;
  }
}

void DescriptorPath(int fd, char* path) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t length = readlink(link, path, kPathSize - 1);
  path[length < 0 ? 0 : length] = '\0';
}

// `name` as an absolute path: relative names from the current directory, or
// from `directory` (a descriptor) for the ...at calls; "./" in front dropped.
void AbsolutePath(int directory, const char* name, char* path) {
  if (name == nullptr) name = "";
  if (name[0] == '/') {
    std::snprintf(path, kPathSize, "%s", name);
    return;
  }
  char base[kPathSize] = "";
  if (directory == AT_FDCWD) {
    if (getcwd(base, sizeof base) == nullptr) base[0] = '\0';
  } else {
    DescriptorPath(directory, base);
  }
  while (name[0] == '.' && name[1] == '/') name += 2;
  if (std::strcmp(name, ".") == 0 || name[0] == '\0') {
    std::snprintf(path, kPathSize, "%s", base);
  } else {
    // A path too long for the buffer matches no test's pattern: leave it empty.
    if (std::snprintf(path, kPathSize, "%s/%s", base, name) >= static_cast<int>(kPathSize)) {
      path[0] = '\0';
    }
  }
}

void Note(const Fault& fault, const char* path) {
  const char* log = std::getenv("TOVRIN_FAULT_LOG");
  if (log == nullptr || *log == '\0') return;
  static const auto open = Next<OpenFunction>("open");
  static const auto write = Next<WriteFunction>("write");
  static const auto close = Next<CloseFunction>("close");
  char line[kPathSize + 128];
  const int length = std::snprintf(line, sizeof line, "%s %s %ld%s %s\n", fault.kind_name, path,
                                   fault.nth, fault.onward ? "+" : "", fault.result);
  const int fd = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  if (length > 0) write(fd, line, static_cast<std::size_t>(length));
  close(fd);
}

// The fault that takes this call, counted for every fault of its kind whose
// pattern matches one of the paths; null when the call goes through.
const Fault* Injected(Kind kind, const char* path, const char* other_path = nullptr) {
  Faults& faults = ChosenFaults();
  const Fault* chosen = nullptr;
  for (int i = 0; i < faults.count; ++i) {
    Fault& fault = faults.list[i];
    if (fault.kind != kind) continue;
    const char* matched = Matches(fault.patterns, path) ? path
                          : other_path != nullptr && Matches(fault.patterns, other_path)
                              ? other_path
                              : nullptr;
    if (matched == nullptr) continue;
    ++fault.seen;
    const bool due = fault.onward ? fault.seen >= fault.nth : fault.seen == fault.nth;
    if (due && chosen == nullptr) {
      chosen = &fault;
      Note(fault, matched);
    }
  }
  return chosen;
}

const Fault* InjectedOnDescriptor(Kind kind, int fd) {
  if (!AnyFault(kind)) return nullptr;
  char path[kPathSize];
  DescriptorPath(fd, path);
  return Injected(kind, path);
}

const Fault* InjectedOnName(Kind kind, int directory, const char* name) {
  if (!AnyFault(kind)) return nullptr;
  char path[kPathSize];
  AbsolutePath(directory, name, path);
  return Injected(kind, path);
}

const Fault* InjectedOnRename(int old_directory, const char* old_name, int new_directory,
                              const char* new_name) {
  if (!AnyFault(Kind::kRename)) return nullptr;
  char old_path[kPathSize], new_path[kPathSize];
  AbsolutePath(old_directory, old_name, old_path);
  AbsolutePath(new_directory, new_name, new_path);
  return Injected(Kind::kRename, new_path, old_path);
}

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

// The transfer `call(count)` with `fault` applied (none when null).
template <typename Call>
ssize_t Transfer(const Fault* fault, size_t count, Call call) {
  if (fault == nullptr) return call(count);
  switch (fault->outcome) {
    case Outcome::kShort:
      return call(std::min<size_t>(count, 1));
    case Outcome::kZero:
      return 0;
    case Outcome::kError:
      break;
  }
  return Refuse(fault->error_number);
}

// An open of `path` as `flags` asks, unless refused.
template <typename Call>
int Opened(int directory, const char* path, int flags, Call call) {
  if (UnnamedFilesRefused(flags)) return Refuse(EOPNOTSUPP);
  if (const Fault* fault = InjectedOnName(Kind::kOpen, directory, path)) {
    return Refuse(fault->error_number);
  }
  return call();
}

}  // namespace

extern "C" {

#define TOVRIN_OPEN(name)                                                          \
  int name(const char* path, int flags, ...) {                                     \
    va_list arguments;                                                             \
    va_start(arguments, flags);                                                    \
    const mode_t mode = ModeArgument(flags, arguments);                            \
    va_end(arguments);                                                             \
    static const auto next = Next<OpenFunction>(#name);                            \
    return Opened(AT_FDCWD, path, flags, [&] { return next(path, flags, mode); }); \
  }
#define TOVRIN_OPENAT(name)                                                                    \
  int name(int directory, const char* path, int flags, ...) {                                  \
    va_list arguments;                                                                         \
    va_start(arguments, flags);                                                                \
    const mode_t mode = ModeArgument(flags, arguments);                                        \
    va_end(arguments);                                                                         \
    static const auto next = Next<OpenAtFunction>(#name);                                      \
    return Opened(directory, path, flags, [&] { return next(directory, path, flags, mode); }); \
  }
// The fortified opens, which take no mode.
#define TOVRIN_OPEN_2(name)                                                  \
  int name(const char* path, int flags) {                                    \
    static const auto next = Next<int (*)(const char*, int)>(#name);         \
    return Opened(AT_FDCWD, path, flags, [&] { return next(path, flags); }); \
  }
#define TOVRIN_OPENAT_2(name)                                                            \
  int name(int directory, const char* path, int flags) {                                 \
    static const auto next = Next<int (*)(int, const char*, int)>(#name);                \
    return Opened(directory, path, flags, [&] { return next(directory, path, flags); }); \
  }
#define TOVRIN_CREAT(name)                                                                         \
  int name(const char* path, mode_t mode) {                                                        \
    static const auto next = Next<int (*)(const char*, mode_t)>(#name);                            \
    return Opened(AT_FDCWD, path, O_CREAT | O_WRONLY | O_TRUNC, [&] { return next(path, mode); }); \
  }
#define TOVRIN_SYNC(name)                                              \
  int name(int fd) {                                                   \
    if (SyncRefused(fd)) return Refuse(EIO);                           \
    if (const Fault* fault = InjectedOnDescriptor(Kind::kFsync, fd)) { \
      return Refuse(fault->error_number);                              \
    }                                                                  \
    static const auto next = Next<SyncFunction>(#name);                \
    return next(fd);                                                   \
  }
#define TOVRIN_READ(name)                                           \
  ssize_t name(int fd, void* buffer, size_t count) {                \
    static const auto next = Next<ReadFunction>(#name);             \
    return Transfer(InjectedOnDescriptor(Kind::kRead, fd), count,   \
                    [&](size_t n) { return next(fd, buffer, n); }); \
  }
#define TOVRIN_PREAD(name)                                                  \
  ssize_t name(int fd, void* buffer, size_t count, off_t offset) {          \
    static const auto next = Next<PreadFunction>(#name);                    \
    return Transfer(InjectedOnDescriptor(Kind::kPread, fd), count,          \
                    [&](size_t n) { return next(fd, buffer, n, offset); }); \
  }
#define TOVRIN_PREAD_CHK(name)                                                            \
  ssize_t name(int fd, void* buffer, size_t count, off_t offset, size_t size) {           \
    static const auto next = Next<ssize_t (*)(int, void*, size_t, off_t, size_t)>(#name); \
    return Transfer(InjectedOnDescriptor(Kind::kPread, fd), count,                        \
                    [&](size_t n) { return next(fd, buffer, n, offset, size); });         \
  }
#define TOVRIN_PWRITE(name)                                                 \
  ssize_t name(int fd, const void* buffer, size_t count, off_t offset) {    \
    static const auto next = Next<PwriteFunction>(#name);                   \
    return Transfer(InjectedOnDescriptor(Kind::kPwrite, fd), count,         \
                    [&](size_t n) { return next(fd, buffer, n, offset); }); \
  }
#define TOVRIN_FSTAT(name, Status)                                     \
  int name(int fd, Status* status) noexcept {                          \
    if (const Fault* fault = InjectedOnDescriptor(Kind::kFstat, fd)) { \
      return Refuse(fault->error_number);                              \
    }                                                                  \
    static const auto next = Next<int (*)(int, Status*)>(#name);       \
    return next(fd, status);                                           \
  }

TOVRIN_OPEN(open)
TOVRIN_OPEN(open64)
TOVRIN_OPENAT(openat)
TOVRIN_OPENAT(openat64)
TOVRIN_OPEN_2(__open_2)
TOVRIN_OPEN_2(__open64_2)
TOVRIN_OPENAT_2(__openat_2)
TOVRIN_OPENAT_2(__openat64_2)
TOVRIN_CREAT(creat)
TOVRIN_CREAT(creat64)
TOVRIN_SYNC(fsync)
TOVRIN_SYNC(fdatasync)
TOVRIN_SYNC(syncfs)
TOVRIN_READ(read)
TOVRIN_PREAD(pread)
TOVRIN_PREAD(pread64)
TOVRIN_PREAD_CHK(__pread_chk)
TOVRIN_PREAD_CHK(__pread64_chk)
TOVRIN_PWRITE(pwrite)
TOVRIN_PWRITE(pwrite64)
TOVRIN_FSTAT(fstat, struct stat)
TOVRIN_FSTAT(fstat64, struct stat64)

ssize_t __read_chk(int fd, void* buffer, size_t count, size_t size) {
  static const auto next = Next<ssize_t (*)(int, void*, size_t, size_t)>("__read_chk");
  return Transfer(InjectedOnDescriptor(Kind::kRead, fd), count,
                  [&](size_t n) { return next(fd, buffer, n, size); });
}

ssize_t write(int fd, const void* buffer, size_t count) {
  static const auto next = Next<WriteFunction>("write");
  return Transfer(InjectedOnDescriptor(Kind::kWrite, fd), count,
                  [&](size_t n) { return next(fd, buffer, n); });
}

int close(int fd) {
  const Fault* fault = InjectedOnDescriptor(Kind::kClose, fd);
  static const auto next = Next<CloseFunction>("close");
  const int closed = next(fd);
  return fault == nullptr ? closed : Refuse(fault->error_number);
}

int sync_file_range(int fd, off64_t offset, off64_t count, unsigned int flags) {
  if (const Fault* fault = InjectedOnDescriptor(Kind::kFsync, fd)) {
    return Refuse(fault->error_number);
  }
  static const auto next = Next<int (*)(int, off64_t, off64_t, unsigned int)>("sync_file_range");
  return next(fd, offset, count, flags);
}

int rename(const char* from, const char* to) {
  if (const Fault* fault = InjectedOnRename(AT_FDCWD, from, AT_FDCWD, to)) {
    return Refuse(fault->error_number);
  }
  static const auto next = Next<int (*)(const char*, const char*)>("rename");
  return next(from, to);
}

int renameat(int from_directory, const char* from, int to_directory, const char* to) {
  if (const Fault* fault = InjectedOnRename(from_directory, from, to_directory, to)) {
    return Refuse(fault->error_number);
  }
  static const auto next = Next<int (*)(int, const char*, int, const char*)>("renameat");
  return next(from_directory, from, to_directory, to);
}

int renameat2(int from_directory, const char* from, int to_directory, const char* to,
              unsigned int flags) {
  if (const Fault* fault = InjectedOnRename(from_directory, from, to_directory, to)) {
    return Refuse(fault->error_number);
  }
  static const auto next =
      Next<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2");
  return next(from_directory, from, to_directory, to, flags);
}

}  // extern "C"
