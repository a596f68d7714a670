#include "runtime/replacement_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "runtime/dos_lookup.h"
#include "runtime/posix_calls.h"
#include "runtime/run_error.h"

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

int ReplacementFile::Begin(std::string_view dos_name) {
  Abandon();
  std::string target;
  if (const int error = ResolveDosPath(dos_name, &target); error != 0) return error;
  const std::string directory = ParentDirectory(target);
  const std::string base = target.substr(target.rfind('/') + 1);

  struct stat status;
  if (::stat(directory.c_str(), &status) != 0) {
    return errno == ENOENT ? kPathNotFound : DosErrorFromErrno(errno);
  }
  if (!S_ISDIR(status.st_mode)) return kPathNotFound;
  if (base.empty()) return kPathNotFound;  // a name that ends in a separator

  keep_mode_ = false;
  if (::stat(target.c_str(), &status) == 0) {
    if (!S_ISREG(status.st_mode)) return kAccessDenied;
    // Creating the file in place would need to open it for writing: the
    // replacement is refused exactly where that would be.
    const int probe =
        RetryOnInterrupt([&] { return ::open(target.c_str(), O_WRONLY | O_CLOEXEC); });
    if (probe < 0) return DosErrorFromErrno(errno);
    ::close(probe);
    mode_ = static_cast<unsigned>(status.st_mode) & 07777u;
    owner_ = status.st_uid;
    group_ = status.st_gid;
    keep_mode_ = true;
  } else if (errno != ENOENT) {
    return DosErrorFromErrno(errno);
  }

  std::string pattern = directory + "/." + base + ".tovrin-XXXXXX";
  // A signal is delivered as the create returns; held back until the file is
  // registered, its handler finds the file and removes it.
  sigset_t all, previous;
  sigfillset(&all);
  ::sigprocmask(SIG_BLOCK, &all, &previous);
  const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  const int create_errno = errno;
  const int slot = fd < 0 ? -1 : RegisterPending(pattern);
  ::sigprocmask(SIG_SETMASK, &previous, nullptr);
  if (fd < 0) return DosErrorFromErrno(create_errno);
  IgnoreFileSizeSignal();
  file_.fd_ = fd;
  target_path_ = std::move(target);
  temporary_path_ = std::move(pattern);
  pending_slot_ = slot;
  return 0;
}

int ReplacementFile::Write(const void* buffer, std::size_t count, std::size_t* moved) {
  return file_.Write(buffer, count, moved);
}

int ReplacementFile::Commit() {
  if (!file_.is_open()) {
    Abandon();
    return kInvalidHandle;
  }
  if (keep_mode_) {
    // Only root can give the file back to its owner; for anyone else the
    // file is theirs already or the call fails harmlessly.
    if (::fchown(file_.fd(), owner_, group_) != 0) errno = 0;
  }
  if (::fchmod(file_.fd(), keep_mode_ ? mode_ : NewFileMode()) != 0) {
    const int error = DosErrorFromErrno(errno);
    Abandon();
    return error;
  }
  if (const int error = file_.Close(); error != 0) {
    Abandon();
    return error;
  }
  if (::rename(temporary_path_.c_str(), target_path_.c_str()) != 0) {
    const int error = DosErrorFromErrno(errno);
    Abandon();
    return error;
  }
  ReleasePending(pending_slot_, temporary_path_);
  temporary_path_.clear();
  pending_slot_ = -1;
  return 0;
}

void ReplacementFile::Abandon() {
  if (file_.is_open()) file_.Close();
  if (!temporary_path_.empty()) ::unlink(temporary_path_.c_str());
  ReleasePending(pending_slot_, temporary_path_);
  temporary_path_.clear();
  pending_slot_ = -1;
}

}  // namespace tovrin
