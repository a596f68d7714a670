#pragma once

// The POSIX host's own helpers for its system calls, shared by its file
// layer (file_host_posix.cc), its replacement steps
// (replacement_host_posix.cc) and its temporaries: the one table from errno
// to DOS error numbers and the retry after a signal. Nothing above the host
// sees an errno value: each host call returns a DOS error number and the
// system's reason.

#include <cerrno>

namespace tovrin {

// Calls `call` again for as long as a signal interrupts it.
template <typename Call>
auto RetryOnInterrupt(Call call) {
  for (;;) {
    auto result = call();
    if (result >= 0 || errno != EINTR) return result;
  }
}

// The one table from errno to DOS error numbers (file_host_posix.cc tells
// which errno lands where).
int DosErrorFromErrno(int error_number);

// Whether `error_number` says that the disk took no more: ENOSPC, EDQUOT (a
// quota) and EFBIG (the file size limit).
bool IsDiskFull(int error_number);

}  // namespace tovrin
