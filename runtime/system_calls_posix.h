#pragma once

// The system calls that the host files (file_host_posix.cc,
// replacement_host_posix.cc, temporary_files_posix.cc) make on files, as
// one table of function pointers, in the manner of SQLite's system-call
// table: each entry holds the real call, and every call of the host files
// goes through its entry. Production code only reads the table. A test
// program (testing/fault_injection_posix.cc) may put a function of its own
// in an entry, which then reaches the call that was there before, so that
// the programs meet a failing disk where a real one would fail them.
//
// An entry has the real call's arguments, but for open, which always takes
// its mode.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <utility>

namespace tovrin {

struct PosixSystemCalls {
  int (*open)(const char* path, int flags, mode_t mode);
  ssize_t (*read)(int fd, void* buffer, std::size_t count);
  ssize_t (*pread)(int fd, void* buffer, std::size_t count, off_t offset);
  ssize_t (*write)(int fd, const void* buffer, std::size_t count);
  ssize_t (*pwrite)(int fd, const void* buffer, std::size_t count, off_t offset);
  // Closes the descriptor also when it reports a failure, as Linux does.
  int (*close)(int fd);
  int (*fstat)(int fd, struct stat* status);
  int (*fsync)(int fd);
  int (*fdatasync)(int fd);
  int (*sync_file_range)(int fd, off_t offset, off_t count, unsigned flags);
  int (*rename)(const char* from, const char* to);
};

namespace system_calls_internal {
// The one table; SystemCalls() and SetSystemCall() are its only users.
extern constinit PosixSystemCalls table;
}  // namespace system_calls_internal

// The table through which the host files call the system.
inline const PosixSystemCalls& SystemCalls() { return system_calls_internal::table; }

// The real calls, whatever the table holds now.
const PosixSystemCalls& DefaultSystemCalls();

// For test programs only: puts `call` in the table's `entry` and returns
// the call that was there, for `call` to hand calls on to (SQLite's
// xSetSystemCall and xGetSystemCall in one).
template <typename Call>
Call SetSystemCall(Call PosixSystemCalls::*entry, Call call) {
  return std::exchange(system_calls_internal::table.*entry, call);
}

}  // namespace tovrin
