#pragma once

// Files that are replaced whole or not at all, and everything about the
// temporary files that carry the new content: their creation, their names,
// the lock that marks one as a live run's, and the removal of those that
// dead runs left.

#include <cstddef>
#include <string>
#include <string_view>

#include "runtime/dos_file.h"

namespace tovrin {

// What every temporary file's name holds: ".<target>.tovrin-XXXXXX" beside
// its target, X a letter or digit.
inline constexpr std::string_view kTemporaryMark = ".tovrin-";

// Removes the temporary files of the replacements under way. Safe in a
// signal handler: a program ended by SIGTERM or SIGHUP leaves no temporary
// file behind. (What a SIGKILL leaves, the next run removes.)
void RemoveUnfinishedReplacements();

// How a replacement's temporary file comes to be. Where the file system can,
// it is made without a name and named only once it is whole, just before the
// rename; elsewhere it has its name from birth. Either way it is locked from
// before it has a name until it is renamed.
enum class TemporaryKind {
  kUnnamedWherePossible,  // the usual way
  kNamed,                 // as on a file system without unnamed files
};

// Whether Commit() puts the new file on the disk before it counts as done.
enum class CommitSync {
  kNone,        // atomic against the program's end, not against a power cut
  kSyncToDisk,  // the data synced before the rename, the directory after it
};

// How a replacement of a file would go, found without changing anything on
// the disk: what Begin() does with the same name at this moment. Begin()
// itself goes by it, so a report made from it (tovrin --check) and a run
// never disagree.
struct ReplacementPlan {
  enum class Way {
    kCreated,   // no file of that name yet: the new file is made under it
    kReplaced,  // a new file takes the existing file's place
    kRefused,   // Begin() fails with `error`
  };
  Way way = Way::kRefused;
  std::string target_path;  // the Linux path of the file that gets the content
  std::string directory;    // the directory that file is in
  int error = 0;            // for kRefused: the DOS error number
  std::string reason;       // for kRefused: the system's reason
  // For the owner, group and permission bits of an existing file.
  unsigned mode = 0;
  unsigned owner = 0;
  unsigned group = 0;
};

// The plan for the file a DOS name means (error 3, refused, for a drive
// that is not mapped).
ReplacementPlan PlanReplacement(std::string_view dos_name);
// The plan for the file at a Linux path.
ReplacementPlan PlanReplacementOfPath(const std::string& target_path);

// A file replaced whole or not at all: the new content goes into a temporary
// file in the same directory, which Commit() puts in the target's place. The
// destructor removes the temporary file unless Commit() succeeded.
//
// The first replacement of a process in a directory removes the temporary
// files that dead runs left there: those whose lock is free. A live run's
// temporary file holds its lock, so another node's run at the same moment
// never loses its own.
class ReplacementFile {
 public:
  explicit ReplacementFile(TemporaryKind kind = TemporaryKind::kUnnamedWherePossible)
      : kind_(kind) {}
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  // Fails as creating the target would: 3 for a missing directory, 5 for an
  // existing target that cannot be written or a directory that cannot take a
  // new file, 150 on a read-only file system. An existing target's
  // permission bits carry over to the new file.
  int Begin(std::string_view dos_name);
  int Write(const void* buffer, std::size_t count, std::size_t* moved);
  // Sets the permission bits, closes the temporary file, names it if it has
  // no name yet and puts it in the target's place: without a sync, an
  // existing target swaps names with it in one step (the old content then
  // goes), a new one is renamed to; with kSyncToDisk it is renamed over the
  // target. Either way the target is old or new, whole, whenever the
  // program ends or crashes. Without a sync nothing orders the data before
  // the swap, so a power cut soon after may leave the file empty. With
  // kSyncToDisk a failed sync of the data fails the commit and the old file
  // stays; a failed sync of the directory after the rename fails it too,
  // with the new file in place.
  int Commit(CommitSync sync = CommitSync::kNone);
  // Removes the temporary file now (also done by the destructor).
  void Abandon();

  // The target as named to Begin, its path, and the reason for the last
  // failure of any step.
  FileFailure failure() const { return file_.failure(); }

  const std::string& target_path() const { return target_path_; }
  // Empty while the temporary file has no name.
  const std::string& temporary_path() const { return temporary_path_; }

 private:
  int CreateTemporary(const std::string& directory, const std::string& base);
  int NameTemporary(int fd);
  int Rename(CommitSync sync);

  TemporaryKind kind_;
  DosFile file_;
  int lock_fd_ = -1;  // holds the lock from Commit's close until the rename
  std::string target_path_;
  std::string temporary_path_;
  unsigned mode_ = 0;  // an existing target's permission bits and owner
  unsigned owner_ = 0;
  unsigned group_ = 0;
  bool keep_mode_ = false;
  int pending_slot_ = -1;  // where a signal handler finds temporary_path_
};

}  // namespace tovrin
