#pragma once

// The POSIX host's temporary files (see runtime/temporary_files.h): made
// unnamed (O_TMPFILE) or named, and named later. Calls return 0 or an errno
// value, which the replacement's host turns into its outcome.

#include <string>

#include "runtime/temporary_files.h"

namespace tovrin::temporary_files {

// An unnamed file in `directory`, open for reading and writing, locked.
// EOPNOTSUPP where the file system (or the kernel) has no unnamed files,
// or where an unnamed file could not be given a name later.
int CreateUnnamed(const std::string& directory, unsigned mode, int* fd);

// The lowest free temporary of `base` in `directory` (a dead run's taken
// over), made anew, open for reading and writing and locked; `*path` is
// its name. `also_owner` as for SweepDead. EEXIST when all eight are held
// by live runs.
int CreateNamed(const std::string& directory, const std::string& base, unsigned mode,
                unsigned also_owner, std::string* path, int* fd);

// Gives the unnamed file `fd` the lowest free temporary name of `base` (a
// dead run's taken over); `*path` is the name. EEXIST when all eight are
// held by live runs.
int Name(int fd, const std::string& directory, const std::string& base, unsigned also_owner,
         std::string* path);

// Whether `path` still names the file open as `fd`: no one has removed it,
// or put another file under its name.
bool StillNames(int fd, const std::string& path);

}  // namespace tovrin::temporary_files
