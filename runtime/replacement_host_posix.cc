// The replacement's steps on a POSIX host (Linux).
//
// What a new file must carry to take an old one's place unnoticed: its
// owner and group (fchown), its permission bits (fchmod) and every
// extended attribute, the access control list (system.posix_acl_access)
// among them. A file system that keeps no such thing (FAT through FUSE
// answers ENOSYS, or has no extended attributes) is no obstacle: what
// counts is that the new file ends up as the old one was.

#include "runtime/replacement_host.h"

#include <fcntl.h>
#include <grp.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "runtime/file_calls.h"
#include "runtime/file_calls_posix.h"
#include "runtime/file_failure.h"
#include "runtime/file_host.h"
#include "runtime/placement.h"
#include "runtime/process.h"
#include "runtime/run_error.h"
#include "runtime/system_calls_posix.h"
#include "runtime/temporary_files_posix.h"
#include "runtime/unique_fd_posix.h"

namespace tovrin::replacement_host {
namespace {

// How many symbolic links a name may lead through, as the kernel allows.
constexpr int kMostLinks = 40;
constexpr std::size_t kCopyChunk = 64 * 1024;

// The temporary files under way, where a signal handler can find them:
// fixed storage and plain flags, nothing that allocates. Room for every
// file of the longest file list, and more.
constexpr int kPendingSlots = 64;
constexpr std::size_t kPendingPathSize = 4096;
char pending_paths[kPendingSlots][kPendingPathSize];
volatile sig_atomic_t pending_used[kPendingSlots];
// Which registration a slot holds: names are used again and again, so a
// registration is known by its number, not by its name.
long pending_number[kPendingSlots];
long registrations = 0;

// The slot of the new registration of `path` (-1 when there is no room:
// the file then waits for a sweep if a signal ends the run), and its number.
int RegisterPending(const std::string& path, long* number) {
  if (path.size() >= kPendingPathSize) return -1;
  for (int slot = 0; slot < kPendingSlots; ++slot) {
    if (pending_used[slot]) continue;
    std::copy(path.begin(), path.end(), pending_paths[slot]);
    pending_paths[slot][path.size()] = '\0';
    pending_number[slot] = *number = ++registrations;
    pending_used[slot] = 1;
    return slot;
  }
  return -1;
}

// Only while the slot still holds this registration: after a removal from a
// handler the slot may already serve another file, even one of that name.
void ReleasePending(int slot, long number) {
  if (slot >= 0 && pending_used[slot] && pending_number[slot] == number) pending_used[slot] = 0;
}

std::int64_t MonotonicNow() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

std::string BaseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// A step that failed with the errno value `error_number`: its DOS error
// number from the one table, `reason` or the system's message, and whether
// the disk took no more.
Outcome Failed(int error_number, std::string reason = {}) {
  if (reason.empty()) reason = std::strerror(error_number);
  return {DosErrorFromErrno(error_number), std::move(reason), IsDiskFull(error_number), false};
}
// A step that cannot be done for this file, which can be rewritten in
// place instead.
Outcome InPlaceFor(int error_number, std::string reason) {
  Outcome outcome = Failed(error_number, std::move(reason));
  outcome.rewrite_in_place = true;
  return outcome;
}

bool IsMember(gid_t group) {
  static const std::vector<gid_t> groups = [] {
    std::vector<gid_t> all(static_cast<std::size_t>(std::max(0, ::getgroups(0, nullptr))));
    const int count = ::getgroups(static_cast<int>(all.size()), all.data());
    all.resize(static_cast<std::size_t>(std::max(0, count)));
    all.push_back(::getegid());
    return all;
  }();
  return std::find(groups.begin(), groups.end(), group) != groups.end();
}

// Root may give a file away and rename over anyone's file; anyone else only
// within what the file system's permissions allow.
bool Privileged() { return ::geteuid() == 0; }

std::string Id(const char* what, unsigned id) {
  return std::string(what) + " " + std::to_string(id);
}

// An account or group by its name, as the sysop knows it, with its number.
std::string UserName(uid_t uid) {
  const std::string name = file_host::AccountName(uid);
  return name.starts_with("uid ") ? name : name + ", " + Id("uid", uid);
}

std::string GroupName(gid_t gid) {
  std::string buffer(4096, '\0');
  struct group entry;
  struct group* found = nullptr;
  if (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
    return std::string(found->gr_name) + ", gid " + std::to_string(gid);
  }
  return Id("gid", gid);
}

// The names of the file's extended attributes: at `path`, or of `fd` when
// `path` is null. A file system without them has none.
int ListAttributes(const char* path, int fd, std::vector<std::string>* names) {
  names->clear();
  std::string list;
  for (;;) {
    const ssize_t size =
        path != nullptr ? ::llistxattr(path, nullptr, 0) : ::flistxattr(fd, nullptr, 0);
    if (size < 0) return errno == ENOTSUP || errno == ENOSYS ? 0 : errno;
    list.resize(static_cast<std::size_t>(size));
    if (size == 0) return 0;
    const ssize_t got = path != nullptr ? ::llistxattr(path, list.data(), list.size())
                                        : ::flistxattr(fd, list.data(), list.size());
    if (got >= 0) {
      list.resize(static_cast<std::size_t>(got));
      break;
    }
    if (errno != ERANGE) return errno;  // ERANGE: it grew meanwhile
  }
  for (std::size_t at = 0; at < list.size();) {
    const std::size_t end = list.find('\0', at);
    names->push_back(list.substr(at, end - at));
    at = end == std::string::npos ? list.size() : end + 1;
  }
  return 0;
}

int ReadAttribute(const char* path, int fd, const std::string& name, std::string* value) {
  for (;;) {
    const ssize_t size = path != nullptr ? ::lgetxattr(path, name.c_str(), nullptr, 0)
                                         : ::fgetxattr(fd, name.c_str(), nullptr, 0);
    if (size < 0) return errno;
    value->resize(static_cast<std::size_t>(size));
    const ssize_t got = path != nullptr
                            ? ::lgetxattr(path, name.c_str(), value->data(), value->size())
                            : ::fgetxattr(fd, name.c_str(), value->data(), value->size());
    if (got >= 0) {
      value->resize(static_cast<std::size_t>(got));
      return 0;
    }
    if (errno != ERANGE) return errno;
  }
}

// Gives the new file `fd` exactly the extended attributes of the file at
// `old_path`: those it lacks are set, those the old file has not (a default
// ACL of the directory passes one on) removed.
Outcome CopyAttributes(const std::string& old_path, int fd) {
  std::vector<std::string> old_names, new_names;
  if (const int error = ListAttributes(old_path.c_str(), -1, &old_names); error != 0) {
    return Failed(error, std::string("its extended attributes cannot be read (") +
                             std::strerror(error) + ")");
  }
  if (const int error = ListAttributes(nullptr, fd, &new_names); error != 0) {
    return Failed(error);
  }
  for (const std::string& name : new_names) {
    if (std::find(old_names.begin(), old_names.end(), name) != old_names.end()) continue;
    if (::fremovexattr(fd, name.c_str()) != 0 && errno != ENODATA) {
      return Failed(errno, "a new file gets the extended attribute " + name +
                               ", which it cannot lose (" + std::strerror(errno) + ")");
    }
  }
  std::string value, present;
  for (const std::string& name : old_names) {
    if (const int error = ReadAttribute(old_path.c_str(), -1, name, &value); error != 0) {
      if (error == ENODATA) continue;  // gone meanwhile
      return Failed(error, "its extended attribute " + name + " cannot be read (" +
                               std::strerror(error) + ")");
    }
    if (ReadAttribute(nullptr, fd, name, &present) == 0 && present == value) continue;
    if (::fsetxattr(fd, name.c_str(), value.data(), value.size(), 0) != 0) {
      return Failed(errno, "its extended attribute " + name + " cannot be given to a new file (" +
                               std::strerror(errno) + ")");
    }
  }
  return {};
}

// Gives the new file `fd` the old file's owner, group, extended attributes
// and permission bits, in this order (a change of owner clears the set-id
// bits, an access control list sets the group bits). A refused call counts
// only where the new file ends up other than the old one.
Outcome KeepAttributes(const ReplacementPlan& plan, int fd) {
  struct stat now;
  if (SystemCalls().fstat(fd, &now) != 0) return Failed(errno);
  if (now.st_uid != plan.owner || now.st_gid != plan.group) {
    const uid_t owner = now.st_uid != plan.owner ? plan.owner : static_cast<uid_t>(-1);
    const gid_t group = now.st_gid != plan.group ? plan.group : static_cast<gid_t>(-1);
    if (::fchown(fd, owner, group) != 0) {
      const int error = errno;
      if (SystemCalls().fstat(fd, &now) != 0) return Failed(errno);
      if (now.st_uid != plan.owner) {
        return Failed(error, "the file belongs to another user (" + Id("uid", plan.owner) +
                                 "), which a new file cannot (" + std::strerror(error) + ")");
      }
      if (now.st_gid != plan.group) {
        return Failed(error, "the file's group (" + Id("gid", plan.group) +
                                 ") cannot be given to a new file (" + std::strerror(error) + ")");
      }
    }
  }
  if (Outcome copied = CopyAttributes(plan.target_path, fd); copied.failed()) return copied;
  if (SystemCalls().fstat(fd, &now) != 0) return Failed(errno);
  if ((now.st_mode & 07777) != plan.mode && ::fchmod(fd, plan.mode) != 0) {
    const int error = errno;
    if (SystemCalls().fstat(fd, &now) != 0) return Failed(errno);
    if ((now.st_mode & 07777) != plan.mode) {
      return Failed(error, std::string("its permission bits cannot be given to a new file (") +
                               std::strerror(error) + ")");
    }
  }
  return {};
}

// Refusals of a file system or of permissions for one file, after which the
// file can still be rewritten in place; a full disk, a read-only or failing
// file system are failures of their own.
bool RefusedForThisFile(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
    case EINVAL:
    case ENAMETOOLONG:
    case ENOSYS:
    case EOPNOTSUPP:
    case EBUSY:
    case EXDEV:
    case EMLINK:
      return true;
    default:
      return false;
  }
}

// Writes all of `count` bytes at `offset`; `*error_number`, where given,
// gets the errno value of a write that failed (ENOSPC for one that took
// nothing).
Outcome WriteAllAt(int fd, const char* bytes, std::size_t count, off_t offset,
                   int* error_number = nullptr) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t put = RetryOnInterrupt([&] {
      return SystemCalls().pwrite(fd, bytes + done, count - done,
                                  offset + static_cast<off_t>(done));
    });
    if (put > 0) {
      done += static_cast<std::size_t>(put);
      continue;
    }
    const int error = put == 0 ? ENOSPC : errno;
    if (error_number != nullptr) *error_number = error;
    return Failed(error, "the file took " + std::to_string(offset + static_cast<off_t>(done)) +
                             " bytes of its new content (" + std::strerror(error) + ")");
  }
  return {};
}

std::string TakenReason(const std::string& directory, const std::string& base) {
  return "all temporary names " + temporary_files::TemporaryName(base, 0) + " to " +
         temporary_files::TemporaryName(base, temporary_files::kNamesPerTarget - 1) + " in " +
         directory + " are taken by live runs";
}

// Whose dead temporaries beside the plan's target a run may take over.
// Root gives a new file to the old file's owner: a temporary of that
// owner, beside that file, is a dead run's of root's as well.
unsigned SweepOwner(const ReplacementPlan& plan) {
  const bool exists = plan.way == ReplacementPlan::Way::kReplaced ||
                      plan.way == ReplacementPlan::Way::kRewrittenInPlace;
  return exists && Privileged() ? plan.owner : ::geteuid();
}

// Whether the file system copies on write: there an overwrite of a file's
// bytes needs free room of its own, as much as it writes. statfs's f_type
// of btrfs, ZFS and bcachefs.
bool CopiesOnWrite(int fd) {
  struct statfs system;
  if (::fstatfs(fd, &system) != 0) return false;
  switch (static_cast<unsigned long>(system.f_type) & 0xFFFFFFFFul) {
    case 0x9123683Eul:  // btrfs
    case 0x2FC12FC1ul:  // ZFS
    case 0xCA451A4Eul:  // bcachefs
      return true;
    default:
      return false;
  }
}

bool OnFuse(int fd) {
  struct statfs system;
  return ::fstatfs(fd, &system) == 0 &&
         (static_cast<unsigned long>(system.f_type) & 0xFFFFFFFFul) == 0x65735546ul;
}

// The set-id bits that writes by anyone but root clear: given back when
// the file should have them and the runner may (it owns the file). Where
// it may not, Linux has dropped them for good, as it means to.
void GiveBackSetIdBits(int fd, unsigned mode) {
  if ((mode & (S_ISUID | S_ISGID)) == 0) return;
  struct stat now;
  if (SystemCalls().fstat(fd, &now) == 0 && (now.st_mode & 07777) != (mode & 07777) &&
      now.st_uid == ::geteuid()) {
    (void)::fchmod(fd, mode & 07777);
  }
}

Outcome CutBackTo(int fd, off_t size, Outcome why) {
  if (RetryOnInterrupt([&] { return ::ftruncate(fd, size); }) != 0) return Failed(errno);
  return why;
}

}  // namespace

PlacementFacts GatherFacts(const std::string& name_path) {
  PlacementFacts facts;
  facts.name_path = name_path;
  const auto lost = [&facts](int error, std::string reason) {
    facts.lookup_error = error;
    facts.lookup_reason = std::move(reason);
    return facts;
  };
  const auto lost_errno = [&lost](int error, int error_number) {
    return lost(error, std::strerror(error_number));
  };

  // A symbolic link stays: the file it finally points to gets the content.
  std::string path = name_path;
  struct stat status;
  for (int links = 0;; ++links) {
    if (BaseName(path).empty()) return lost(kPathNotFound, "the name ends in a separator");
    if (::lstat(path.c_str(), &status) != 0) {
      const int error_number = errno;
      if (error_number != ENOENT) {
        return lost_errno(error_number == ENOTDIR ? kPathNotFound : DosErrorFromErrno(error_number),
                          error_number);
      }
      break;
    }
    if (!S_ISLNK(status.st_mode)) {
      facts.exists = true;
      break;
    }
    if (links == kMostLinks) return lost_errno(kPathNotFound, ELOOP);
    std::string target(PATH_MAX, '\0');
    const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
    if (length < 0) return lost_errno(DosErrorFromErrno(errno), errno);
    target.resize(static_cast<std::size_t>(length));
    if (target.empty()) return lost_errno(kFileNotFound, ENOENT);
    path = target[0] == '/' ? target : ParentDirectory(path) + "/" + target;
  }
  facts.target_path = path;
  facts.directory = ParentDirectory(path);

  struct stat directory;
  if (::stat(facts.directory.c_str(), &directory) != 0) {
    const int error_number = errno;
    return lost_errno(error_number == ENOENT ? kPathNotFound : DosErrorFromErrno(error_number),
                      error_number);
  }
  if (!S_ISDIR(directory.st_mode)) return lost_errno(kPathNotFound, ENOTDIR);
  facts.directory_device = directory.st_dev;
  facts.directory_inode = directory.st_ino;
  if (::faccessat(AT_FDCWD, facts.directory.c_str(), W_OK | X_OK, AT_EACCESS) == 0) {
    facts.directory_writable = true;
  } else {
    facts.directory_error = DosErrorFromErrno(errno);
    facts.directory_reason = std::strerror(errno);
  }
  // A new file beside the target needs one of its temporary names: root
  // takes over a dead one of the existing file's owner's too.
  const auto names_for = [&facts, &path](unsigned owner) {
    facts.temporary_name_available =
        !facts.directory_writable ||
        temporary_files::NameAvailable(facts.directory, BaseName(path), owner);
    if (!facts.temporary_name_available) {
      facts.temporary_reason = TakenReason(facts.directory, BaseName(path));
    }
  };
  if (!facts.exists) {
    names_for(::geteuid());
    return facts;
  }

  if (S_ISDIR(status.st_mode)) {
    facts.kind = PlacementFacts::Kind::kDirectory;
    facts.kind_reason = std::strerror(EISDIR);
  } else if (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode)) {
    facts.kind = PlacementFacts::Kind::kDevice;
  } else if (!S_ISREG(status.st_mode)) {
    facts.kind = PlacementFacts::Kind::kOther;
  }
  if (facts.kind != PlacementFacts::Kind::kRegular) return facts;
  // Refused exactly where opening the file for writing is, also where only
  // an open tells (a security module, a network or FUSE file system).
  facts.permission_bits = static_cast<unsigned>(status.st_mode) & 07777u;
  facts.owner = status.st_uid;
  facts.group = status.st_gid;
  facts.links = status.st_nlink;
  facts.device = status.st_dev;
  facts.inode = status.st_ino;
  if (const UniqueFd probe(RetryOnInterrupt([&] {
        return SystemCalls().open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0);
      }));
      !probe.valid()) {
    facts.open_error = DosErrorFromErrno(errno);
    facts.open_reason = std::strerror(errno);
    return facts;
  }

  names_for(Privileged() ? status.st_uid : ::geteuid());
  // Root may give a file away and rename over anyone's file; anyone else
  // only within what the file system's permissions allow.
  if (Privileged()) return facts;
  const uid_t me = ::geteuid();
  facts.sticky_refuses =
      (directory.st_mode & S_ISVTX) != 0 && status.st_uid != me && directory.st_uid != me;
  if (status.st_uid != me) facts.owner_not_kept = "another user (" + UserName(status.st_uid) + ")";
  const gid_t new_group = (directory.st_mode & S_ISGID) != 0 ? directory.st_gid : ::getegid();
  if (status.st_gid != new_group && !IsMember(status.st_gid)) {
    facts.group_not_kept = GroupName(status.st_gid);
  }
  // Only root may set attributes of the security and trusted namespaces
  // (trusted ones an ordinary account does not even see); a security label
  // of the system's own comes to every new file by itself.
  std::vector<std::string> names;
  if (ListAttributes(path.c_str(), -1, &names) == 0) {
    for (const std::string& name : names) {
      if ((name.starts_with("security.") && name != "security.selinux") ||
          name.starts_with("trusted.")) {
        facts.attribute_not_kept = "the extended attribute " + name;
        break;
      }
    }
  }
  return facts;
}

void SweepDead(const ReplacementPlan& plan) {
  temporary_files::SweepDead(plan.directory, BaseName(plan.target_path), SweepOwner(plan));
}

Outcome CreateNewFile(const ReplacementPlan& plan, TemporaryKind kind, InPlace in_place,
                      NewFile* file) {
  *file = NewFile{};
  const bool replaces = plan.way == ReplacementPlan::Way::kReplaced;
  const std::string base = BaseName(plan.target_path);
  // A new file for a name not there yet is made as the host's create would
  // make it (0666 less the umask, or as a default ACL says); one that
  // replaces a file is made with no more than the old one's permission
  // bits, mostly just those.
  const unsigned mode = replaces ? plan.mode & 0777 : 0666;
  file->sweep_owner = SweepOwner(plan);
  int error = EOPNOTSUPP;
  if (kind == TemporaryKind::kUnnamedWherePossible) {
    error = temporary_files::CreateUnnamed(plan.directory, mode, &file->fd);
  }
  if (error == EOPNOTSUPP) {
    SignalsHeld held;
    error = temporary_files::CreateNamed(plan.directory, base, mode, file->sweep_owner, &file->path,
                                         &file->fd);
    if (error == 0) file->pending_slot = RegisterPending(file->path, &file->pending_number);
  }
  const bool may_rewrite = replaces && in_place == InPlace::kWhereNeeded;
  if (error == EEXIST) {
    // Every name is a live run's (a dead run's would have been taken over):
    // the file itself takes the content, under the rewrite's lock.
    if (may_rewrite) return InPlaceFor(error, TakenReason(plan.directory, base));
    return Failed(error, TakenReason(plan.directory, base));
  }
  if (error != 0) {
    if (may_rewrite && RefusedForThisFile(error)) {
      return InPlaceFor(
          error, std::string("no new file can be made beside it (") + std::strerror(error) + ")");
    }
    return Failed(error);
  }
  if (!replaces) return {};
  if ((plan.mode & (S_ISUID | S_ISGID)) != 0) file->final_mode = plan.mode;
  Outcome kept = KeepAttributes(plan, file->fd);
  if (!kept.failed() || in_place == InPlace::kNever) return {};
  Discard(file);
  kept.rewrite_in_place = true;
  return kept;
}

Outcome OpenInPlace(const std::string& path, int* fd) {
  *fd = RetryOnInterrupt([&] {
    return SystemCalls().open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0);
  });
  return *fd < 0 ? Failed(errno) : Outcome{};
}

void Finish(NewFile* file, bool write_back) {
  // The content's writes cleared the set-id bits that KeepAttributes gave;
  // the runner owns its new file, so it may give them back.
  if (file->final_mode != 0) GiveBackSetIdBits(file->fd, file->final_mode);
  file->last_write = MonotonicNow();
  if (write_back) file->write_back = StartWriteBack(file->fd);
}

Outcome StartWriteBack(int fd) {
  // Only a head start for the wait that follows; where the file system
  // cannot give it (EINVAL, ESPIPE, ENOSYS) the wait does it all, and a
  // failing disk fails the wait too.
  if (RetryOnInterrupt(
          [&] { return SystemCalls().sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE); }) == 0) {
    return {};
  }
  const int error = errno;
  if (error == EINVAL || error == ESPIPE || error == ENOSYS || error == EOPNOTSUPP) return {};
  return Failed(error);
}

Outcome WaitForData(int fd) {
  if (RetryOnInterrupt([&] { return SystemCalls().fdatasync(fd); }) == 0) return {};
  return Failed(errno);
}

Outcome ReserveSpace(int fd, std::uint64_t size) {
  if (size == 0) return {};
  // A reservation does not count against the file size limit; the writes
  // would, half way.
  struct rlimit limit;
  if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      size > limit.rlim_cur) {
    return Failed(EFBIG, "its " + std::to_string(size) + " bytes are over the file size limit (" +
                             std::to_string(limit.rlim_cur) + " bytes)");
  }
  if (RetryOnInterrupt(
          [&] { return ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)); }) == 0) {
    return {};
  }
  const int error = errno;
  if (error == ENOSPC || error == EDQUOT || error == EFBIG) {
    return Failed(
        error, "no room for its " + std::to_string(size) + " bytes (" + std::strerror(error) + ")");
  }
  return {};  // a file system that cannot reserve: the writes will tell
}

Outcome LockForRewrite(int fd) {
  const std::int64_t give_up =
      MonotonicNow() + std::int64_t{kRewriteLockWaitSeconds} * 1'000'000'000;
  long pause_ns = 1'000'000;
  for (;;) {
    if (RetryOnInterrupt([&] { return ::flock(fd, LOCK_EX | LOCK_NB); }) == 0) return {};
    const int error = errno;
    // A file system without locks cannot keep two runs apart; the rewrite
    // goes on as the host's own would.
    if (error != EWOULDBLOCK) return {};
    if (MonotonicNow() >= give_up) {
      return Failed(ETIMEDOUT, "another run has been rewriting it for " +
                                   std::to_string(kRewriteLockWaitSeconds) +
                                   " s and still holds its lock");
    }
    const timespec pause{0, pause_ns};
    ::nanosleep(&pause, nullptr);
    pause_ns = std::min(pause_ns * 2, 50'000'000L);
  }
}

void Unlock(int fd) {
  RetryOnInterrupt([&] { return ::flock(fd, LOCK_UN); });
}

Outcome RewriteInPlace(int fd, std::string_view content, unsigned mode) {
  SignalsHeld held;
  struct stat status;
  if (SystemCalls().fstat(fd, &status) != 0) return Failed(errno);
  const auto old_size = static_cast<std::size_t>(std::max<off_t>(status.st_size, 0));
  const std::size_t size = content.size();
  if (CopiesOnWrite(fd)) {
    struct statvfs room;
    if (::fstatvfs(fd, &room) == 0 &&
        static_cast<unsigned long long>(room.f_bavail) * room.f_frsize < size) {
      return Failed(ENOSPC, "no room for its " + std::to_string(size) +
                                " bytes, which its file system (copying on write) needs free "
                                "to overwrite it (" +
                                std::strerror(ENOSPC) + ")");
    }
  }
  // The part beyond the old length first: the old content stays whole
  // until the file has all its room.
  if (size > old_size) {
    // fusefat refuses a write that starts past the first byte of a file
    // (EPERM) until the descriptor has written from the start, and a read
    // through the writing descriptor puts its later writes in the wrong
    // place: on FUSE, the old content is read through a descriptor of its
    // own and first written again as it is, which changes nothing. (Where
    // the file cannot be read, it is left.)
    if (old_size > 0 && OnFuse(fd)) {
      std::string old(old_size, '\0');
      const UniqueFd reader(RetryOnInterrupt([&] {
        return SystemCalls().open(("/proc/self/fd/" + std::to_string(fd)).c_str(),
                                  O_RDONLY | O_CLOEXEC, 0);
      }));
      if (reader.valid() && RetryOnInterrupt([&] {
                              return SystemCalls().pread(reader.get(), old.data(), old.size(), 0);
                            }) == static_cast<ssize_t>(old.size())) {
        if (Outcome again = WriteAllAt(fd, old.data(), old.size(), 0); again.failed()) {
          return again;
        }
      }
    }
    int why = 0;
    Outcome grown = WriteAllAt(fd, content.data() + old_size, size - old_size,
                               static_cast<off_t>(old_size), &why);
    if (grown.failed()) {
      return CutBackTo(fd, static_cast<off_t>(old_size),
                       Failed(why, "no room to grow it from " + std::to_string(old_size) + " to " +
                                       std::to_string(size) + " bytes; its old content is kept (" +
                                       std::strerror(why) + ")"));
    }
  }
  if (Outcome written = WriteAllAt(fd, content.data(), std::min(size, old_size), 0);
      written.failed()) {
    return written;
  }
  if (size < old_size &&
      RetryOnInterrupt([&] { return ::ftruncate(fd, static_cast<off_t>(size)); }) != 0) {
    return Failed(errno);
  }
  GiveBackSetIdBits(fd, mode);
  return StartWriteBack(fd);
}

Outcome CopyInPlace(int from_fd, int fd, unsigned mode) {
  // The new file is whole and of a security file's size: read into memory,
  // it is rewritten as a content made in memory is.
  // Read through a descriptor of its own: fusefat reads a file wrong
  // through the descriptor that wrote it.
  const UniqueFd reader(RetryOnInterrupt([&] {
    return SystemCalls().open(("/proc/self/fd/" + std::to_string(from_fd)).c_str(),
                              O_RDONLY | O_CLOEXEC, 0);
  }));
  const int source = reader.valid() ? reader.get() : from_fd;
  std::string content;
  std::vector<char> buffer(kCopyChunk);
  for (;;) {
    const ssize_t got = RetryOnInterrupt([&] {
      return SystemCalls().pread(source, buffer.data(), buffer.size(),
                                 static_cast<off_t>(content.size()));
    });
    if (got < 0) return Failed(errno);
    if (got == 0) break;
    content.append(buffer.data(), static_cast<std::size_t>(got));
  }
  struct stat status;
  if (SystemCalls().fstat(from_fd, &status) != 0) return Failed(errno);
  if (static_cast<std::uint64_t>(status.st_size) != content.size()) {
    return Failed(EIO, "its new content was cut short on the way");
  }
  if (Outcome reserved = ReserveSpace(fd, content.size()); reserved.failed()) return reserved;
  return RewriteInPlace(fd, content, mode);
}

Outcome PutInPlace(NewFile* file, const std::string& target_path, bool may_rewrite_in_place) {
  const std::string directory = ParentDirectory(target_path);
  const std::string base = BaseName(target_path);
  if (file->path.empty()) {
    SignalsHeld held;
    const int error =
        temporary_files::Name(file->fd, directory, base, file->sweep_owner, &file->path);
    if (error == EEXIST) {
      if (may_rewrite_in_place) return InPlaceFor(error, TakenReason(directory, base));
      return Failed(error, TakenReason(directory, base));
    }
    if (error != 0) {
      if (may_rewrite_in_place && RefusedForThisFile(error)) {
        return InPlaceFor(
            error, std::string("its new file cannot be named (") + std::strerror(error) + ")");
      }
      return Failed(error);
    }
    file->pending_slot = RegisterPending(file->path, &file->pending_number);
  }
  // A sweep on another machine that cannot see this run's lock takes a
  // temporary for dead after kDeadAfterSeconds; a run never publishes one
  // that comes near that age, nor a name that no longer holds its file.
  const std::int64_t age = MonotonicNow() - file->last_write;
  if (age > temporary_files::kPublishWithinSeconds * 1'000'000'000) {
    return Failed(ETIMEDOUT, "its new content was written " + std::to_string(age / 1'000'000'000) +
                                 " s ago, too long to be sure no other machine has swept it");
  }
  if (!temporary_files::StillNames(file->fd, file->path)) {
    return Failed(ESTALE, file->path +
                              " no longer holds its new content (another program "
                              "removed or replaced it)");
  }
  // A network file system reports failed writes when the file is closed:
  // closed first, the old file stays where that fails. A duplicate keeps the
  // file (and its lock) for a rewrite in place should the rename be refused.
  const int spare = ::fcntl(file->fd, F_DUPFD_CLOEXEC, 0);
  if (Outcome closed = Close(std::exchange(file->fd, spare)); closed.failed()) return closed;
  if (SystemCalls().rename(file->path.c_str(), target_path.c_str()) != 0) {
    const int error = errno;
    if (may_rewrite_in_place && RefusedForThisFile(error)) {
      if (file->fd < 0) {
        file->fd = RetryOnInterrupt(
            [&] { return SystemCalls().open(file->path.c_str(), O_RDONLY | O_CLOEXEC, 0); });
      }
      if (file->fd >= 0) {
        return InPlaceFor(error,
                          std::string("the file system cannot put a new file in its place (") +
                              std::strerror(error) + ")");
      }
    }
    return Failed(error);
  }
  ReleasePending(file->pending_slot, file->pending_number);
  file->path.clear();
  file->pending_slot = -1;
  if (file->fd >= 0) SystemCalls().close(std::exchange(file->fd, -1));
  return {};
}

Outcome Close(int fd) {
  // The descriptor is gone after close() even when it fails; EINTR means
  // only that the wait for pending I/O was cut short.
  if (SystemCalls().close(fd) == 0 || errno == EINTR) return {};
  return Failed(errno);
}

void Discard(NewFile* file) {
  // Only this run's file goes: a name that another program has taken over
  // meanwhile keeps what it holds.
  if (!file->path.empty() && (file->fd < 0 || temporary_files::StillNames(file->fd, file->path))) {
    ::unlink(file->path.c_str());
  }
  if (file->fd >= 0) SystemCalls().close(std::exchange(file->fd, -1));
  ReleasePending(file->pending_slot, file->pending_number);
  file->path.clear();
  file->pending_slot = -1;
}

Outcome SyncDirectory(const std::string& directory, const std::string& file_in_it) {
  UniqueFd fd(RetryOnInterrupt([&] {
    return SystemCalls().open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  }));
  if (!fd.valid() && errno == EACCES) {
    fd.Reset(RetryOnInterrupt([&] {
      return SystemCalls().open(file_in_it.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                                0);
    }));
  }
  if (!fd.valid()) return Failed(errno);
  if (RetryOnInterrupt([&] { return SystemCalls().fsync(fd.get()); }) == 0) return {};
  // A file system whose directories cannot be synced (EINVAL) makes its
  // renames lasting by itself.
  const int error = errno;
  return error == EINVAL ? Outcome{} : Failed(error);
}

std::string ShownDirectory(const std::string& directory) {
  char* resolved = ::realpath(directory.c_str(), nullptr);
  if (resolved == nullptr) return AbsoluteHostPath(directory);
  std::string shown(resolved);
  ::free(resolved);
  return shown;
}

void RemoveUnfinished() {
  for (int slot = 0; slot < kPendingSlots; ++slot) {
    if (pending_used[slot]) {
      ::unlink(pending_paths[slot]);
      pending_used[slot] = 0;
    }
  }
}

}  // namespace tovrin::replacement_host
