#pragma once

// Small helpers for the file layer's system calls, shared by DosFile and
// ReplacementFile.

#include <cerrno>
#include <string>

namespace tovrin {

// Calls `call` again for as long as a signal interrupts it.
template <typename Call>
auto RetryOnInterrupt(Call call) {
  for (;;) {
    auto result = call();
    if (result >= 0 || errno != EINTR) return result;
  }
}

// Whether `error_number` says that the disk took no more: ENOSPC, and
// where the host has them EDQUOT (a quota) and EFBIG (the file size limit).
bool IsDiskFull(int error_number);

// The directory part of a host path: "." for a bare name, "/" for a name in
// the root.
std::string ParentDirectory(const std::string& path);

}  // namespace tovrin
