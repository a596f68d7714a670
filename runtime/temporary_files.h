#pragma once

// The pieces of a replacement's temporary file, for ReplacementFile alone:
// made unnamed or named, always locked (flock) from before it has a name
// until its rename, named beside its target, and swept away once the run that
// made it is dead. Calls return 0 or an errno value.

#include <string>

namespace tovrin::temporary_files {

// An unnamed file in `directory`, open for writing and locked. EOPNOTSUPP
// where the file system (or the kernel) has no unnamed files, or where an
// unnamed file could not be given a name later.
int CreateUnnamed(const std::string& directory, int* fd);

// A file named ".<base>.tovrin-XXXXXX" in `directory`, open for writing and
// locked before any sweep can see it; `*path` is its name.
int CreateNamed(const std::string& directory, const std::string& base, std::string* path, int* fd);

// Gives the unnamed file `fd` a temporary name beside its target, as
// CreateNamed would have; `*path` is the name.
int Name(int fd, const std::string& directory, const std::string& base, std::string* path);

// Removes the temporary files in `directory` whose lock is free: those of
// runs that are dead. Done once per directory and process, with the names
// the file layer's lookups read (see LookupDisk); what cannot be
// examined (another user's file, a lock that cannot be taken) stays.
// Returns how many were removed.
int SweepDead(const std::string& directory);

// Whether `name` (an entry of a directory, no slashes) is a temporary's name.
bool IsTemporaryName(const std::string& name);

}  // namespace tovrin::temporary_files
