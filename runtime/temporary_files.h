#pragma once

// The temporary files that carry a replacement's new content, for the
// replacement's host layer alone (runtime/replacement_host.h): made
// unnamed or named, locked by their run from before they have a name (or,
// named from birth, before the run counts them as its own) until they are
// renamed, and swept away once the run that made them is dead. The calls
// that make and name them are POSIX's (temporary_files_posix.h); Windows
// makes its own beside its replacement host.
//
// The temporary of a file NAME is ".NAME.tovrin-NNNNNN" beside it, NNNNNN
// the lowest free of 000000 to 000007: the eight names a sweep probes, so
// that no sweep ever lists a directory. A run uses the lowest free one, or
// the lowest one a dead run left.
//
// When a temporary is dead, one rule for every caller (the sweep, the
// naming of a new temporary, NameAvailable): a regular file of one link,
// under one of the eight names of its target, owned by the runner (or by
// the owner the caller names), and its lock free. A lock lives exactly as
// long as the open file that holds it, so a killed run's locks are free at
// once. Where the file system does not pass locks between the machines
// that use it (LocksSharedOn), a free lock proves nothing about another
// machine's run: there the temporary must also have been last written
// kDeadAfterSeconds ago.
//
// POSIX: temporary_files_posix.cc (flock). Windows: temporary_files_win32.cc,
// where the lock is the run's handle, which shares no deletion.

#include <string>
#include <string_view>

namespace tovrin::temporary_files {

// What every temporary file's name holds: ".<target>.tovrin-NNNNNN" beside
// its target. The fault and durability suites look for the same mark
// (TEMPORARY_MARK in tests/faults/faultlib.py and tests/durability/durablib.py).
inline constexpr std::string_view kTemporaryMark = ".tovrin-";

inline constexpr int kNamesPerTarget = 8;
// Where locks are not shared between machines, a dead run's temporary is
// removed only once it was last written this long ago: the age is what
// keeps a live temporary of another machine.
inline constexpr long kDeadAfterSeconds = 10 * 60;
// A run puts a temporary in place only while its last write is less than
// this long ago, well inside the margin of the sweeps of other machines.
inline constexpr long kPublishWithinSeconds = kDeadAfterSeconds / 2;

// Whether locks can be trusted where the temporaries are.
enum class LockSharing {
  kAsTheFileSystemSays,  // LocksSharedOn the directory's file system
  kNotShared,            // as on a share whose locks stay on each machine
};

// ".<base>.tovrin-00000<number>", number 0 to 7.
std::string TemporaryName(std::string_view base, int number);

// Whether a lock that one machine takes on a file of a file system of this
// type (statfs's f_type) is seen by every other machine that uses it:
// true for the local file systems; false for network and cluster file
// systems (NFS, SMB and CIFS, 9P, Ceph, AFS, Coda, Lustre, GFS2, OCFS2)
// and for every FUSE file system, which may be a network one (sshfs)
// behind the same type.
bool LocksSharedOn(long file_system_type);

// Removes the temporaries of `base` in `directory` that dead runs left
// (see above): owned by the effective user, or by `also_owner`, for a run
// that gives its new files to the old files' owner. Everything else stays.
// Returns how many went.
int SweepDead(const std::string& directory, const std::string& base, unsigned also_owner,
              LockSharing sharing = LockSharing::kAsTheFileSystemSays);

// Whether a run of the effective user (or one that gives its files to
// `owner`) could now get a temporary name for `base` in `directory`: one
// of the eight is free, or a dead run's that it may take over. Changes
// nothing.
bool NameAvailable(const std::string& directory, const std::string& base, unsigned owner);
bool NameAvailable(const std::string& directory, const std::string& base, unsigned owner,
                   LockSharing sharing);

}  // namespace tovrin::temporary_files
