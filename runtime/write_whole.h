#pragma once

// The write that must move every byte or end the run. Every file the
// programs write is written this way: a file that is cut short is never
// kept, and the run-time error stop says where the write fell short.

#include <cstddef>
#include <string_view>

#include "runtime/file_failure.h"
#include "runtime/run_error.h"

namespace tovrin {

// Writes all of `bytes` to `file` (a DosFile, a ReplacementFile, or anything
// with their Write and failure). A write that fails outright is a run-time
// error stop with the file system's error number at `failed_site`; one that
// moves fewer bytes than it had to, as on a full disk, is a stop with 101 at
// `short_site`. Either stop's diagnostic begins with `what` ("cannot write
// security file"). Nothing is written for an empty `bytes`.
template <typename File>
void WriteWholeOrStop(File& file, std::string_view bytes, std::string_view what,
                      ErrorSite failed_site, ErrorSite short_site) {
  if (bytes.empty()) return;
  std::size_t moved = 0;
  if (const int error = file.Write(bytes.data(), bytes.size(), &moved); error != 0) {
    throw RunError{error, failed_site, DescribeFailure(what, file.failure())};
  }
  if (moved != bytes.size()) {
    throw RunError{kDiskWriteError, short_site, DescribeFailure(what, file.failure())};
  }
}

}  // namespace tovrin
