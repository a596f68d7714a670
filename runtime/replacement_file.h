#pragma once

// Files that get a new content whole: a new file made beside the old one
// and renamed into its place once its data is on the disk, or, where no
// new file can take the old one's place with all that it is, the old file
// itself rewritten in place. A run gathers its files in a ReplacementBatch,
// which pays for the waits on the disk once for all of them.
//
// What a reader sees: a replaced file is its old or its new content,
// whole, at every moment. A file rewritten in place is rewritten by one run
// at a time (runs wait for each other's lock on it), so it never holds a
// mix of two runs' contents and is whole once they have ended; a reader
// that takes no lock (DOS) may see a part of it during the rewrite, as with
// the host's own rewrite.
//
// What survives:
// - a kill at any moment: a replaced file is its old or its new content,
//   whole (a killed run leaves at most its temporary files, which the next
//   run sweeps away); a file rewritten in place may hold a mix of the two
//   if SIGKILL ends the rewrite (other signals wait until it is done);
// - a full disk: the new content is written to the new file, or space is
//   reserved for it in the file rewritten in place, before anything visible
//   changes; where no room can be reserved, a file rewritten in place grows
//   by its new part before its start is overwritten, and is cut back when
//   that fails; a write that falls short (101) keeps the old file as it was;
// - a power cut after a synced commit: every file its old or its new
//   content, whole; the new data is on the disk before the rename, the
//   rename before the commit ends.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/dos_file.h"

namespace tovrin {

// Removes the temporary files of the replacements under way. Safe in a
// signal handler: a program ended by SIGTERM or SIGHUP leaves no temporary
// file behind. (What a SIGKILL leaves, later runs remove.)
void RemoveUnfinishedReplacements();

// Whether an existing file that no new file can replace with all that it
// is gets rewritten in place.
enum class InPlace {
  // A new file takes its place all the same; what the new file cannot carry
  // (another user's ownership, say) is lost. For TOVRIN.CFG, which a kill
  // in the middle of a rewrite in place could cut.
  kNever,
  // Rewritten in place, as the host rewrites its display files: a symbolic
  // link's target, a file of several names (hard links), one in a
  // directory the runner may not write or a sticky one, one whose owner,
  // group, permission bits or extended attributes a new file could not
  // carry. For the security files.
  kWhereNeeded,
};

// Whether a commit puts the new files on the disk before it counts as done.
enum class CommitSync {
  kNone,        // whole against the program's end, not against a power cut
  kSyncToDisk,  // the data synced before the rename, the directory after it
};

// How a replacement of a file would go, found without changing anything on
// the disk: what Begin() does with the same name at this moment, as far as
// the file, its directory and the runner's ids tell. Begin() itself goes by
// it, so a report made from it (tovrin --check) and a run never disagree.
// Only a step that the file system itself refuses (it cannot carry the old
// file's attributes on a new file, or rename a new file over it) is found by
// trying; there Begin() and the commit rewrite the file in place instead,
// and the batch says so.
struct ReplacementPlan {
  enum class Way {
    kCreated,           // no file of that name yet: the new file is made under it
    kReplaced,          // a new file takes the existing file's place
    kRewrittenInPlace,  // the existing file itself is rewritten, for `reason`
    kRefused,           // Begin() fails with `error`
  };
  Way way = Way::kRefused;
  // The Linux path the name led to: the symbolic link itself, if it is one.
  std::string name_path;
  // The file that gets the content: for a symbolic link, the file it
  // finally points to (which may not exist yet).
  std::string target_path;
  std::string directory;  // the directory that file is in
  int error = 0;          // for kRefused: the DOS error number
  // For kRefused: the system's reason. For kRewrittenInPlace: why no new
  // file can take the old one's place ("the directory cannot be written
  // (Permission denied)").
  std::string reason;
  // For an existing file: its permission bits (POSIX) or file attributes
  // (Windows), owner, group and number of names, and which file it is.
  unsigned mode = 0;
  unsigned attributes = 0;
  unsigned owner = 0;
  unsigned group = 0;
  std::uint64_t links = 0;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  // Which directory the file is in, as the file system tells it.
  std::uint64_t directory_device = 0;
  std::uint64_t directory_inode = 0;
};

// The plan for the file a DOS name means (error 3, refused, for a drive
// that is not mapped). The default is the security files' way.
ReplacementPlan PlanReplacement(std::string_view dos_name, InPlace in_place = InPlace::kWhereNeeded,
                                DiskInterface& disk = PlainHostDisk());
// The plan for the file at a Linux path.
ReplacementPlan PlanReplacementOfPath(const std::string& name_path,
                                      InPlace in_place = InPlace::kWhereNeeded);

struct PendingReplacement;  // a begun replacement's state, in replacement_file.cc

namespace testing {
struct ReplacementFileTestAccess;  // names temporaries from birth, for the tests
}  // namespace testing

// One file's new content, from Begin() until it is committed, alone
// (Commit) or in a batch (ReplacementBatch::Add). The destructor removes
// the temporary file of a replacement that was neither.
//
// Its temporary file is made without a name where the file system can, and
// named only just before the rename; elsewhere it has its name from birth.
// Either way it is locked from before it has a name until it is renamed.
//
// Before it makes a temporary file, Begin() removes the dead temporary
// files of its target: those whose run is gone (their lock is free; on a
// file system whose locks other machines may not see, also last written
// ten minutes ago).
class ReplacementFile {
 public:
  explicit ReplacementFile(InPlace in_place = InPlace::kNever);
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  // Fails as creating the target would: 3 for a missing directory, 5 for an
  // existing target that cannot be written or a directory that cannot take
  // a new file, 150 on a read-only file system.
  [[nodiscard]] int Begin(std::string_view dos_name);
  // The same with the plan that PlanReplacement made for `dos_name`, with
  // this file's InPlace, just before: the name is not looked up again.
  [[nodiscard]] int Begin(std::string_view dos_name, const ReplacementPlan& plan);
  // A file rewritten in place gathers its content in memory until it is
  // committed: nothing of the old file changes before the new content is
  // whole.
  [[nodiscard]] int Write(const void* buffer, std::size_t count, std::size_t* moved);
  // Puts this file alone in its place (see ReplacementBatch::Commit).
  [[nodiscard]] int Commit(CommitSync sync = CommitSync::kSyncToDisk);
  // Removes the temporary file now (also done by the destructor).
  void Abandon();

  // How Begin() is putting the content in place (kRefused when nothing is
  // under way), and for kRewrittenInPlace why.
  ReplacementPlan::Way way() const;
  const std::string& in_place_reason() const;

  // The target as named to Begin, its path, and the reason for the last
  // failure of any step.
  FileFailure failure() const { return file_.failure(); }

  // The file that gets the content.
  const std::string& target_path() const;
  // The temporary file's name; empty while it has none, and for a file
  // rewritten in place.
  const std::string& temporary_path() const;

 private:
  friend class ReplacementBatch;
  friend struct testing::ReplacementFileTestAccess;
  int BeginPlanned(const ReplacementPlan& plan);
  // Gives the begun replacement, its content whole, to a batch.
  int HandOver(std::unique_ptr<PendingReplacement>* pending);

  InPlace in_place_;
  // The temporary has its name from birth also where the file system could
  // make it without one: only the tests ask for it.
  bool named_from_birth_ = false;
  DosFile file_;  // the new file while it is written, and the failures
  std::unique_ptr<PendingReplacement> pending_;
};

// The files of one run, put in place together: the waits for the disk,
// the slow part of a replacement, are paid once for the batch instead of
// once for each file.
class ReplacementBatch {
 public:
  // Told once for each directory in which a file is rewritten in place:
  // the directory (absolute, links resolved) and why.
  using InPlaceNotice =
      std::function<void(const std::string& directory, const std::string& reason)>;

  explicit ReplacementBatch(CommitSync sync = CommitSync::kSyncToDisk, InPlaceNotice notice = {});
  ~ReplacementBatch();  // abandons what was not committed
  ReplacementBatch(const ReplacementBatch&) = delete;
  ReplacementBatch& operator=(const ReplacementBatch&) = delete;

  // Takes `file`, its new content whole, into the batch; the file's data
  // starts on its way to the disk. `file` is empty afterwards. 6 (invalid
  // handle) for a file that was not begun.
  [[nodiscard]] int Add(ReplacementFile& file);

  // Whether the batch holds a file for the one that `plan` would change:
  // then the batch must be committed before that replacement begins.
  bool Holds(const ReplacementPlan& plan) const;
  // Whether the batch holds a file for the host path `path` (as a name or
  // as the file a link leads to): a file to read there must wait until the
  // batch is committed.
  bool HoldsPath(const std::string& path) const;
  std::size_t size() const { return entries_.size(); }
  // The bytes the batch keeps in memory for files rewritten in place.
  std::size_t staged_bytes() const { return staged_bytes_; }

  // Puts every file in its place, in order: first each new file's data is
  // waited for and room is reserved for each rewrite in place (nothing
  // visible changes yet), then each new file is renamed over its target
  // and each rewrite is done and synced under the file's lock, then each
  // directory that took a rename is synced, once. Returns 0, or the error
  // of the first file that could not be put in place: the files before it
  // are in place (`*committed` tells how many), it and those after it keep
  // their old content (a rewrite whose sync fails is in place all the
  // same). Only a sync of a directory fails with the files after the
  // failing one in place already. The batch is empty afterwards.
  [[nodiscard]] int Commit(std::size_t* committed);
  // The file the last failed commit failed at: its name, path and reason.
  FileFailure failure() const { return failure_; }
  void Abandon();

 private:
  void Announce(const ReplacementPlan& plan, const std::string& reason);

  CommitSync sync_;
  InPlaceNotice notice_;
  std::vector<std::unique_ptr<PendingReplacement>> entries_;
  std::size_t staged_bytes_ = 0;
  // Directories told of already, as the file system identifies them
  // (device and inode), and by path where it gives none.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> announced_;
  std::vector<std::string> announced_paths_;
  FileFailure failure_;
};

}  // namespace tovrin
