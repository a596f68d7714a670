#pragma once

// The temporary files that carry a replacement's new content, for the
// replacement's host layer alone (runtime/replacement_host.h): made
// unnamed or named, locked (flock) by their run from before they have a
// name until they are renamed, and swept away once the run that made them
// is dead. Calls return 0 or an errno value.
//
// The temporary of a file NAME is ".NAME.tovrin-NNNNNN" beside it, NNNNNN
// the lowest free of 000000 to 000007: the eight names a sweep probes, so
// that no sweep ever lists a directory. A run uses the lowest free one.

#include <string>
#include <string_view>

namespace tovrin::temporary_files {

inline constexpr int kNamesPerTarget = 8;
// A sweep removes a dead temporary only once it was last written this long
// ago. Two machines that serve one board over a share whose locks they do
// not share cannot see each other's locks: the age is what keeps a live
// temporary of the other machine.
inline constexpr long kDeadAfterSeconds = 10 * 60;
// A run puts a temporary in place only while its last write is less than
// this long ago, well inside the margin of the sweeps of other machines.
inline constexpr long kPublishWithinSeconds = kDeadAfterSeconds / 2;

// ".<base>.tovrin-00000<number>", number 0 to 7.
std::string TemporaryName(std::string_view base, int number);
// Whether `name` (an entry of a directory, no slashes) has the shape of a
// temporary's name for some target.
bool IsTemporaryName(std::string_view name);

// An unnamed file in `directory`, open for reading and writing, locked.
// EOPNOTSUPP where the file system (or the kernel) has no unnamed files,
// or where an unnamed file could not be given a name later.
int CreateUnnamed(const std::string& directory, unsigned mode, int* fd);

// The lowest free temporary of `base` in `directory`, made anew, open for
// reading and writing and locked; `*path` is its name. EEXIST when all
// eight are taken.
int CreateNamed(const std::string& directory, const std::string& base, unsigned mode,
                std::string* path, int* fd);

// Gives the unnamed file `fd` the lowest free temporary name of `base`;
// `*path` is the name. EEXIST when all eight are taken.
int Name(int fd, const std::string& directory, const std::string& base, std::string* path);

// Whether `path` still names the file open as `fd`: no one has removed it,
// or put another file under its name.
bool StillNames(int fd, const std::string& path);

// Removes the temporaries of `base` in `directory` that dead runs left: a
// candidate goes only if it is a regular file with one link, owned by the
// effective user (or by `also_owner`, for a run that gives its new files
// to the old files' owner), its lock free and its last write at least
// kDeadAfterSeconds ago. Everything else stays. Returns how many went.
int SweepDead(const std::string& directory, const std::string& base, unsigned also_owner);

}  // namespace tovrin::temporary_files
