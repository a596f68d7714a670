#include "runtime/replacement_file.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>  // renameat2
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "runtime/dos_lookup.h"
#include "runtime/posix_calls.h"
#include "runtime/run_error.h"
#include "runtime/temporary_files.h"

namespace tovrin {

namespace {

// The permission bits a newly created file gets: 0666 less the umask, which
// can only be read by setting it, so it is set back at once.
unsigned NewFileMode() {
  static const unsigned mode = [] {
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return 0666u & ~static_cast<unsigned>(mask);
  }();
  return mode;
}

// The temporary files of the replacements under way, where a signal handler
// can find them: fixed storage and plain flags, nothing that allocates.
constexpr int kPendingSlots = 4;
constexpr std::size_t kPendingPathSize = 4096;
char pending_paths[kPendingSlots][kPendingPathSize];
volatile sig_atomic_t pending_used[kPendingSlots];

int RegisterPending(const std::string& path) {
  if (path.size() >= kPendingPathSize) return -1;
  for (int slot = 0; slot < kPendingSlots; ++slot) {
    if (pending_used[slot]) continue;
    std::copy(path.begin(), path.end(), pending_paths[slot]);
    pending_paths[slot][path.size()] = '\0';
    pending_used[slot] = 1;
    return slot;
  }
  return -1;
}

// Only while the slot still holds `path`: after a removal from a handler the
// slot may already serve another replacement (temporary names are unique).
void ReleasePending(int slot, const std::string& path) {
  if (slot >= 0 && pending_used[slot] && path == pending_paths[slot]) pending_used[slot] = 0;
}

// Signals are held back while a temporary file gets its name and its place
// in the table, so that a handler always finds a named file there.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t all;
    sigfillset(&all);
    ::sigprocmask(SIG_BLOCK, &all, &previous_);
  }
  ~SignalsHeld() { ::sigprocmask(SIG_SETMASK, &previous_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t previous_;
};

// A failed sync means the data did not reach the disk: a full disk there is
// a failed write, as a short write is.
int SyncError(int error_number) {
  if (error_number == ENOSPC || error_number == EDQUOT || error_number == EFBIG) {
    return kDiskWriteError;
  }
  return DosErrorFromErrno(error_number);
}

}  // namespace

void RemoveUnfinishedReplacements() {
  for (int slot = 0; slot < kPendingSlots; ++slot) {
    if (pending_used[slot]) {
      ::unlink(pending_paths[slot]);
      pending_used[slot] = 0;
    }
  }
}

ReplacementFile::~ReplacementFile() { Abandon(); }

ReplacementPlan PlanReplacementOfPath(const std::string& target_path) {
  ReplacementPlan plan;
  plan.target_path = target_path;
  plan.directory = ParentDirectory(target_path);
  const auto refuse = [&plan](int error, std::string reason) {
    plan.way = ReplacementPlan::Way::kRefused;
    plan.error = error;
    plan.reason = std::move(reason);
    return plan;
  };
  const auto refuse_errno = [&refuse](int error, int error_number) {
    return refuse(error, std::strerror(error_number));
  };
  const std::string base = target_path.substr(target_path.rfind('/') + 1);

  struct stat status;
  if (::stat(plan.directory.c_str(), &status) != 0) {
    const int error_number = errno;
    return refuse_errno(error_number == ENOENT ? kPathNotFound : DosErrorFromErrno(error_number),
                        error_number);
  }
  if (!S_ISDIR(status.st_mode)) return refuse_errno(kPathNotFound, ENOTDIR);
  if (base.empty()) return refuse(kPathNotFound, "the name ends in a separator");

  if (::stat(target_path.c_str(), &status) != 0) {
    if (errno != ENOENT) return refuse_errno(DosErrorFromErrno(errno), errno);
    plan.way = ReplacementPlan::Way::kCreated;
    return plan;
  }
  if (S_ISDIR(status.st_mode)) return refuse_errno(kAccessDenied, EISDIR);
  if (!S_ISREG(status.st_mode)) return refuse(kAccessDenied, "not a regular file");
  // Creating the file in place would need to open it for writing: the
  // replacement is refused exactly where that would be.
  const int probe =
      RetryOnInterrupt([&] { return ::open(target_path.c_str(), O_WRONLY | O_CLOEXEC); });
  if (probe < 0) return refuse_errno(DosErrorFromErrno(errno), errno);
  ::close(probe);
  plan.way = ReplacementPlan::Way::kReplaced;
  plan.mode = static_cast<unsigned>(status.st_mode) & 07777u;
  plan.owner = status.st_uid;
  plan.group = status.st_gid;
  return plan;
}

ReplacementPlan PlanReplacement(std::string_view dos_name) {
  std::string target_path;
  if (const int error = ResolveDosPath(dos_name, &target_path); error != 0) {
    ReplacementPlan plan;
    const FileFailure failure = UnmappedDriveFailure(dos_name);
    plan.error = error;
    plan.reason = failure.resolved + ": " + failure.reason;
    return plan;
  }
  return PlanReplacementOfPath(target_path);
}

int ReplacementFile::Begin(std::string_view dos_name) {
  Abandon();
  // The file layer's record of the name serves failure(): the target's name
  // and path, whatever step fails.
  if (const int error = file_.Resolve(dos_name); error != 0) return error;
  const ReplacementPlan plan = PlanReplacementOfPath(file_.host_path_);
  if (plan.way == ReplacementPlan::Way::kRefused) return file_.Fail(plan.error, plan.reason);
  keep_mode_ = plan.way == ReplacementPlan::Way::kReplaced;
  mode_ = plan.mode;
  owner_ = plan.owner;
  group_ = plan.group;

  const std::string base = plan.target_path.substr(plan.target_path.rfind('/') + 1);
  temporary_files::SweepDead(plan.directory);
  if (const int error = CreateTemporary(plan.directory, base); error != 0) {
    return file_.FailWithErrno(DosErrorFromErrno(error), error);
  }
  IgnoreFileSizeSignal();
  target_path_ = plan.target_path;
  return 0;
}

int ReplacementFile::CreateTemporary(const std::string& directory, const std::string& base) {
  int fd = -1;
  int error = EOPNOTSUPP;
  if (kind_ == TemporaryKind::kUnnamedWherePossible) {
    error = temporary_files::CreateUnnamed(directory, &fd);
  }
  if (error == EOPNOTSUPP) {
    std::string path;
    SignalsHeld held;
    error = temporary_files::CreateNamed(directory, base, &path, &fd);
    if (error == 0) {
      temporary_path_ = std::move(path);
      pending_slot_ = RegisterPending(temporary_path_);
    }
  }
  if (error != 0) return error;
  file_.fd_ = fd;
  // A second descriptor holds the lock through Commit's close, which reports
  // what it meets (a network file system reports failed writes there) while
  // the file is still marked as this run's. Taken now, so that a commit
  // needs no more descriptors than its beginning.
  lock_fd_ = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (lock_fd_ < 0) {
    error = errno;
    Abandon();
  }
  return error;
}

int ReplacementFile::Write(const void* buffer, std::size_t count, std::size_t* moved) {
  return file_.Write(buffer, count, moved);
}

int ReplacementFile::Commit(CommitSync sync) {
  if (!file_.is_open()) {
    Abandon();
    return file_.Fail(kInvalidHandle, "the file is not open");
  }
  if (keep_mode_) {
    // Only root can give the file back to its owner; for anyone else the
    // file is theirs already or the call fails harmlessly.
    if (::fchown(file_.fd(), owner_, group_) != 0) errno = 0;
  }
  int error = 0;
  if (::fchmod(file_.fd(), keep_mode_ ? mode_ : NewFileMode()) != 0) {
    error = file_.FailWithErrno(DosErrorFromErrno(errno), errno);
  } else if (sync == CommitSync::kSyncToDisk &&
             RetryOnInterrupt([&] { return ::fsync(file_.fd()); }) != 0) {
    error = file_.FailWithErrno(SyncError(errno), errno);
  } else {
    error = file_.Close();
  }
  if (error == 0 && temporary_path_.empty()) error = NameTemporary(lock_fd_);
  if (error == 0) error = Rename(sync);
  if (error != 0) Abandon();
  return error;
}

int ReplacementFile::NameTemporary(int fd) {
  const std::string directory = ParentDirectory(target_path_);
  const std::string base = target_path_.substr(target_path_.rfind('/') + 1);
  std::string path;
  SignalsHeld held;
  if (const int error = temporary_files::Name(fd, directory, base, &path); error != 0) {
    return file_.FailWithErrno(DosErrorFromErrno(error), error);
  }
  temporary_path_ = std::move(path);
  pending_slot_ = RegisterPending(temporary_path_);
  return 0;
}

int ReplacementFile::Rename(CommitSync sync) {
  // Over an existing target, the two names swap their files in one step and
  // the old content, now under the temporary name, goes. A rename over the
  // target would do the same, but ext4 then starts writing the new data out
  // at once, which makes the rename cost many times more than the rest of
  // the rebuild; the swap leaves the data to the file system's own time.
  // Where the swap is not to be had (a new target, one gone since Begin, a
  // file system without it), the rename does the work.
  if (sync == CommitSync::kNone && keep_mode_ &&
      ::renameat2(AT_FDCWD, temporary_path_.c_str(), AT_FDCWD, target_path_.c_str(),
                  RENAME_EXCHANGE) == 0) {
    // A signal handler or another run's sweep may have removed it already;
    // either way the new file is in place.
    ::unlink(temporary_path_.c_str());
  } else if (::rename(temporary_path_.c_str(), target_path_.c_str()) != 0) {
    return file_.FailWithErrno(DosErrorFromErrno(errno), errno);
  }
  ReleasePending(pending_slot_, temporary_path_);
  temporary_path_.clear();
  pending_slot_ = -1;
  ::close(std::exchange(lock_fd_, -1));
  if (sync != CommitSync::kSyncToDisk) return 0;
  // The rename itself reaches the disk with the directory.
  const std::string directory = ParentDirectory(target_path_);
  const int dir_fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) return file_.FailWithErrno(DosErrorFromErrno(errno), errno);
  const int synced = RetryOnInterrupt([&] { return ::fsync(dir_fd); });
  const int sync_errno = errno;
  ::close(dir_fd);
  return synced == 0 ? 0 : file_.FailWithErrno(SyncError(sync_errno), sync_errno);
}

void ReplacementFile::Abandon() {
  if (file_.is_open()) file_.Close();
  if (!temporary_path_.empty()) ::unlink(temporary_path_.c_str());
  ReleasePending(pending_slot_, temporary_path_);
  temporary_path_.clear();
  pending_slot_ = -1;
  if (lock_fd_ >= 0) ::close(std::exchange(lock_fd_, -1));
}

}  // namespace tovrin
