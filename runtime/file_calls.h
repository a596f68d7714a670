#pragma once

// Small helpers for the file layer's host paths, shared by DosFile and
// ReplacementFile on every host. (The POSIX host's helpers for its system
// calls are in file_calls_posix.h.)

#include <string>

namespace tovrin {

// The directory part of a host path: "." for a bare name, "/" for a name in
// the root.
std::string ParentDirectory(const std::string& path);

}  // namespace tovrin
