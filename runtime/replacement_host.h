#pragma once

// The file system calls of a replacement (runtime/replacement_file.h), all
// behind this one seam, so that another host's version can stand beside
// the POSIX one (replacement_host_posix.cc). ReplacementFile and
// ReplacementBatch decide the order of the steps and what a failure means
// for the run; the functions here do one step each, on one file, and tell
// how it went as the file layer's host calls do (runtime/file_host.h): a DOS
// error number and the host's own reason, with what the caller must tell
// apart (a full disk, a file to rewrite in place) said by the host.

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/placement.h"
#include "runtime/replacement_file.h"

namespace tovrin {

// How a replacement's temporary file comes to be. Where the file system can,
// it is made without a name and named only just before the rename;
// elsewhere it has its name from birth. Either way it is locked from before
// it has a name until it is renamed. (A ReplacementFile always asks for the
// first; its tests take the second too, through
// runtime/replacement_file_fixture_test.h.)
enum class TemporaryKind {
  kUnnamedWherePossible,  // the usual way
  kNamed,                 // as on a file system without unnamed files
};

}  // namespace tovrin

namespace tovrin::replacement_host {

// What the host tells of the file at `name_path` and of its directory,
// from which ChoosePlacement (runtime/placement.h) decides how it gets its
// new content. Looks, changes nothing.
PlacementFacts GatherFacts(const std::string& name_path);

// How a step ended: `error` is 0 or the DOS error number of the failure, as
// the host's table gives it (5, say, for a full disk where a file is made);
// `reason` is the host's reason for it, in the words of its other messages.
// `disk_full`: the failure is a disk that took no more (a full disk, a
// quota, the file size limit), which a write reports as 101 instead. With
// `rewrite_in_place` the step cannot be done for this file at all, but the
// file itself can be rewritten in place, and `reason` says why.
struct Outcome {
  int error = 0;
  std::string reason;
  bool disk_full = false;
  bool rewrite_in_place = false;

  // Whether the step failed: `error` holds the DOS number, `reason` why.
  bool failed() const { return error != 0; }
};

// A new file beside its target, named or (for now) not.
struct NewFile {
  int fd = -1;
  std::string path;             // its temporary name; "" while it has none
  int pending_slot = -1;        // where a signal handler finds that name
  long pending_number = 0;      // and which registration of it this is
  std::int64_t last_write = 0;  // when it was last written (a monotonic clock, ns)
  Outcome write_back;           // what the start of its write-back met
  // Whose dead runs' temporaries of the target this run may take over (see
  // temporary_files::SweepDead).
  unsigned sweep_owner = 0;
  // The permission bits it must end up with when they hold a set-user-ID
  // or set-group-ID bit, which Linux clears at every write of a file by a
  // runner other than root: given back once the content is whole. 0: none.
  unsigned final_mode = 0;
};

// Removes the temporaries that dead runs left for the plan's target (see
// temporary_files::SweepDead).
void SweepDead(const ReplacementPlan& plan);

// The new file for a kCreated or kReplaced plan, open for reading and
// writing and locked, in the target's directory. For kReplaced it carries
// the old file's owner, group, permission bits and every extended
// attribute; with InPlace::kWhereNeeded a new file that cannot carry them
// all, or that can have no name (all eight temporary names held by live
// runs), is not made, and the outcome says to rewrite in place.
Outcome CreateNewFile(const ReplacementPlan& plan, TemporaryKind kind, InPlace in_place,
                      NewFile* file);

// The existing file at `path`, open for writing as it is: not emptied.
Outcome OpenInPlace(const std::string& path, int* fd);

// The new file's content is whole: gives it back its set-id bits, notes
// when, and with `write_back` starts writing its data to the disk, without
// waiting for it.
void Finish(NewFile* file, bool write_back);
// Starts writing the file's data to the disk, without waiting for it:
// fails only where the disk failed it already.
Outcome StartWriteBack(int fd);
// Waits until the file's data is on the disk.
Outcome WaitForData(int fd);

// Makes sure that `size` bytes from the start of the file have room on the
// disk before any of them is written (`disk_full` when they have not),
// where the file system can say so; elsewhere it does not fail.
Outcome ReserveSpace(int fd, std::uint64_t size);

// How long a rewrite in place waits for another run's rewrite of the same
// file to end before it gives up (152, drive not ready, as for a timeout of
// the disk): runs hold the lock for the milliseconds of a rewrite and its
// sync.
inline constexpr int kRewriteLockWaitSeconds = 20;
// Takes the lock that keeps the runs that rewrite one file in place from
// each other, waiting at most kRewriteLockWaitSeconds: flock on Linux, a
// lock of one byte far past any content (LockFileEx) on Windows, so that
// readers, which take no lock, are never refused. Held until Unlock or
// until the descriptor is closed, however the run ends. Where the file
// system has no locks, it does not fail all the same.
Outcome LockForRewrite(int fd);
void Unlock(int fd);

// Rewrites the open file as `content`, under the caller's lock, so that a
// full disk never leaves it cut: a content longer than the file first
// grows it, by the part beyond its old length (a growth that falls short
// is cut back, and the old content stays whole); only then is the start
// overwritten, and a shorter content cut to its length, so that the file
// is never empty on the way. On a file system that copies on write
// (btrfs, ZFS, bcachefs), where an overwrite needs room of its own,
// nothing is written (`disk_full`) unless the free space holds the whole
// new content. `mode` is the file's permission bits before the rewrite: a
// set-id bit that the writes cleared is given back where the runner may
// (the file's owner). Signals wait until it is done. A write that falls
// short is a full disk (or what cut it).
Outcome RewriteInPlace(int fd, std::string_view content, unsigned mode);
// The same with the content of the file open as `from_fd`.
Outcome CopyInPlace(int from_fd, int fd, unsigned mode);

// Puts the new file in the place of `target_path`: names it if it has no
// name yet (with all eight names held by live runs, the outcome says to
// rewrite in place where `may_rewrite_in_place`), makes sure it is still this run's (its name holds
// its inode, and its last write lies within kPublishWithinSeconds), closes it (a network file
// system reports failed writes there) and renames it over the target. With `may_rewrite_in_place` a
// step that the file system refuses for this file says to rewrite in place. Done, the new file's
// descriptor is closed and it is no longer pending.
Outcome PutInPlace(NewFile* file, const std::string& target_path, bool may_rewrite_in_place);

// Closes a descriptor; fails where the close reports a failure (a network
// file system reports failed writes there). The descriptor is gone either
// way.
Outcome Close(int fd);

// Closes the new file and removes its name, if it has one and the name
// still holds it.
void Discard(NewFile* file);

// Makes the directory's entries (the renames into it) reach the disk. A
// directory the runner may not open (write and
// search permission only) is synced through `file_in_it`, one of the files
// renamed into it: the file systems this is made for (ext4, xfs, btrfs)
// make a file's name lasting with the file.
Outcome SyncDirectory(const std::string& directory, const std::string& file_in_it);

// The directory's absolute path with its symbolic links resolved, for
// what the program tells the sysop.
std::string ShownDirectory(const std::string& directory);

// Removes the named new files still pending; safe in a signal handler.
void RemoveUnfinished();

}  // namespace tovrin::replacement_host
