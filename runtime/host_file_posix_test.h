#pragma once

// A host file opened straight through POSIX, for the tests that hand a
// descriptor to DosFile::Adopt as a replacement hands its new file over.

#include <fcntl.h>

#include <string>

namespace tovrin {

// Opens `path` with `flags` (O_CLOEXEC added, 0666 for a new file).
inline int OpenHostFile(const std::string& path, int flags) {
  return ::open(path.c_str(), flags | O_CLOEXEC, 0666);
}

}  // namespace tovrin
