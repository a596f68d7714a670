#pragma once

// The write that must move every byte or end the run. Every file the
// programs write is written this way: a file that is cut short is never
// kept, and the run-time error stop says where the write fell short.

#include <cstddef>
#include <string_view>

#include "runtime/run_error.h"

namespace tovrin {

// Writes all of `bytes` to `file` (a DosFile, a ReplacementFile, or anything
// with their Write). A write that fails outright is a run-time error stop
// with the file system's error number at `failed_site`; one that moves fewer
// bytes than it had to, as on a full disk, is a stop with 101 at
// `short_site`. Nothing is written for an empty `bytes`.
template <typename File>
void WriteWholeOrStop(File& file, std::string_view bytes, ErrorSite failed_site,
                      ErrorSite short_site) {
  if (bytes.empty()) return;
  std::size_t moved = 0;
  if (const int error = file.Write(bytes.data(), bytes.size(), &moved); error != 0) {
    throw RunError{error, failed_site};
  }
  if (moved != bytes.size()) throw RunError{kDiskWriteError, short_site};
}

}  // namespace tovrin
