// DOS error numbers from errno. The programs report every file failure as a
// DOS error number, so every errno a file call can give lands on one of a few
// codes. ENOENT is 2 (file not found). ENOTDIR, ENAMETOOLONG and ELOOP are 3
// (path not found: a directory on the way is missing or unusable). EMFILE and
// ENFILE are 4 (too many open files). EROFS is 150 (write-protected disk).
// EIO, ENXIO, ENODEV and ENOMEDIUM are 152 (drive not ready), and so are the
// faults of a network or removable file system that went away (ESTALE,
// ETIMEDOUT, ENOTCONN, EHOSTDOWN, EHOSTUNREACH, ENETDOWN, ENETUNREACH,
// ECONNRESET, ECONNABORTED, EREMOTEIO, ENOLINK, ECOMM). Everything else is a
// refusal and 5 (access denied): EACCES, EPERM, EISDIR, EEXIST, ETXTBSY and
// EBUSY first of all; EBADF, which a call gives for a write to a file opened
// for reading; ENOSPC, EDQUOT and EFBIG where a create or a close meets them
// (a write that meets them is a short write instead, which is how DOS shows a
// full disk); EINVAL, EXDEV, ENOMEM; and any errno not named here, 0
// included, so that a failure is never reported as success. Two numbers come
// from the operations, not from errno: an operation on a file that is not
// open is 6 (invalid handle), and ENOENT for a name whose directory does not
// exist is 3, as DOS says, not 2.

#include "runtime/dos_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <utility>
#include <vector>

#include "runtime/run_error.h"

namespace tovrin {

int DosErrorFromErrno(int error_number) {
  switch (error_number) {
    case ENOENT:
      return kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kPathNotFound;
    case EMFILE:
    case ENFILE:
      return kTooManyOpenFiles;
    case EROFS:
      return kWriteProtected;
    case EIO:
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
    case ESTALE:
    case ETIMEDOUT:
    case ENOTCONN:
    case EHOSTDOWN:
    case EHOSTUNREACH:
    case ENETDOWN:
    case ENETUNREACH:
    case ECONNRESET:
    case ECONNABORTED:
    case EREMOTEIO:
    case ENOLINK:
    case ECOMM:
      return kDriveNotReady;
    default:
      return kAccessDenied;
  }
}

namespace {

constexpr std::size_t kDosNameLength = 79;

char FoldCase(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (FoldCase(a[i]) != FoldCase(b[i])) return false;
  }
  return true;
}

// An 8.3 name as the host wrote it: the base name filled up with blanks, and
// a final "." for an empty extension. Neither is part of the file's name.
std::string TrimDosComponent(std::string_view component) {
  if (component == "." || component == "..") return std::string(component);
  const std::size_t dot = component.rfind('.');
  std::string_view base = component.substr(0, dot);
  std::string_view extension =
      dot == std::string_view::npos ? std::string_view() : component.substr(dot + 1);
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  std::string name(base);
  if (!extension.empty()) {
    name += '.';
    name += extension;
  }
  return name;
}

// The entry of `directory` that `name` means: itself if it exists, else the
// first case-insensitive match in sorted order, else `name` as written.
std::string MatchEntry(const std::string& directory, const std::string& name) {
  if (name == "." || name == "..") return name;
  const std::string dir = directory.empty() ? "." : directory;
  const std::string path = dir.back() == '/' ? dir + name : dir + "/" + name;
  struct stat status;
  if (::lstat(path.c_str(), &status) == 0) return name;

  DIR* stream = ::opendir(dir.c_str());
  if (stream == nullptr) return name;
  std::vector<std::string> matches;
  while (const dirent* entry = ::readdir(stream)) {
    if (SameIgnoringCase(entry->d_name, name)) matches.emplace_back(entry->d_name);
  }
  ::closedir(stream);
  if (matches.empty()) return name;
  return *std::min_element(matches.begin(), matches.end());
}

// Host path of the root that a drive letter stands for, or false if the
// drive is not mapped.
bool DriveRoot(char letter, std::string* root) {
  const std::string variable = std::string("TOVRIN_DRIVE_") + FoldCase(letter);
  const char* value = std::getenv(variable.c_str());
  if (value == nullptr || *value == '\0') return false;
  *root = value;
  return true;
}

std::string ParentDirectory(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The DOS error for a name that does not exist: "file not found" when its
// directory is there, "path not found" when the directory is missing.
int MissingNameError(const std::string& path) {
  struct stat status;
  const std::string directory = ParentDirectory(path);
  if (::stat(directory.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) return kFileNotFound;
  return kPathNotFound;
}

int OpenError(const std::string& path, int error_number) {
  return error_number == ENOENT ? MissingNameError(path) : DosErrorFromErrno(error_number);
}

bool IsDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

template <typename Call>
auto RetryOnInterrupt(Call call) {
  for (;;) {
    auto result = call();
    if (result >= 0 || errno != EINTR) return result;
  }
}

// A write past the file size limit raises SIGXFSZ, which by default ends the
// process; ignored, the write fails with EFBIG and shows as a short write.
void IgnoreFileSizeSignal() {
  static const bool done = [] {
    struct sigaction current;
    if (::sigaction(SIGXFSZ, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
      ::signal(SIGXFSZ, SIG_IGN);
    }
    return true;
  }();
  (void)done;
}

}  // namespace

int ResolveDosPath(std::string_view dos_name, std::string* host_path) {
  // A DOS name ends at its first NUL, as the system calls would end it.
  dos_name = dos_name.substr(0, dos_name.find('\0'));
  std::string name(dos_name.substr(0, kDosNameLength));
  std::replace(name.begin(), name.end(), '\\', '/');

  std::string path;  // the resolved part so far, without a trailing "/"
  std::string_view rest = name;
  if (rest.size() >= 2 && rest[1] == ':' && IsDriveLetter(rest[0])) {
    if (!DriveRoot(rest[0], &path)) return kPathNotFound;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    if (path.empty()) path.push_back('/');
    rest.remove_prefix(2);
  } else if (!rest.empty() && rest[0] == '/') {
    path.push_back('/');
  }
  const bool trailing_separator = !rest.empty() && rest.back() == '/';

  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string_view component = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (component.empty()) continue;
    const std::string entry = MatchEntry(path, TrimDosComponent(component));
    if (!path.empty() && path.back() != '/') path += '/';
    path += entry;
  }
  if (trailing_separator && !path.empty() && path.back() != '/') path += '/';
  *host_path = std::move(path);
  return 0;
}

// DosFile ---------------------------------------------------------------------

DosFile::~DosFile() {
  if (fd_ >= 0) ::close(fd_);
}

DosFile::DosFile(DosFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

DosFile& DosFile::operator=(DosFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

int DosFile::Open(std::string_view dos_name, int open_mode) {
  int access;
  switch (open_mode & 0x07) {
    case 0:
      access = O_RDONLY;
      break;
    case 1:
      access = O_WRONLY;
      break;
    case 2:
      access = O_RDWR;
      break;
    default:
      return 12;  // DOS: invalid access code
  }
  std::string path;
  if (const int error = ResolveDosPath(dos_name, &path); error != 0) return error;
  if (fd_ >= 0) Close();
  const int fd = RetryOnInterrupt([&] { return ::open(path.c_str(), access | O_CLOEXEC); });
  if (fd < 0) return OpenError(path, errno);
  // O_RDONLY opens a directory too; DOS refuses it.
  struct stat status;
  int error = 0;
  if (::fstat(fd, &status) != 0) {
    error = DosErrorFromErrno(errno);
  } else if (S_ISDIR(status.st_mode)) {
    error = kAccessDenied;
  }
  if (error != 0) {
    ::close(fd);
    return error;
  }
  fd_ = fd;
  return 0;
}

int DosFile::Create(std::string_view dos_name) {
  std::string path;
  if (const int error = ResolveDosPath(dos_name, &path); error != 0) return error;
  if (fd_ >= 0) Close();
  IgnoreFileSizeSignal();
  const int fd = RetryOnInterrupt(
      [&] { return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666); });
  if (fd < 0) return OpenError(path, errno);
  fd_ = fd;
  return 0;
}

int DosFile::Read(void* buffer, std::size_t count, std::size_t* moved) {
  *moved = 0;
  if (fd_ < 0) return kInvalidHandle;
  auto* bytes = static_cast<char*>(buffer);
  while (*moved < count) {
    const ssize_t got =
        RetryOnInterrupt([&] { return ::read(fd_, bytes + *moved, count - *moved); });
    if (got < 0) return DosErrorFromErrno(errno);
    if (got == 0) break;
    *moved += static_cast<std::size_t>(got);
  }
  return 0;
}

int DosFile::ReadAt(std::uint64_t offset, void* buffer, std::size_t count, std::size_t* moved) {
  *moved = 0;
  if (fd_ < 0) return kInvalidHandle;
  auto* bytes = static_cast<char*>(buffer);
  while (*moved < count) {
    const ssize_t got = RetryOnInterrupt([&] {
      return ::pread(fd_, bytes + *moved, count - *moved, static_cast<off_t>(offset + *moved));
    });
    if (got < 0) return DosErrorFromErrno(errno);
    if (got == 0) break;
    *moved += static_cast<std::size_t>(got);
  }
  return 0;
}

int DosFile::Write(const void* buffer, std::size_t count, std::size_t* moved) {
  *moved = 0;
  if (fd_ < 0) return kInvalidHandle;
  IgnoreFileSizeSignal();
  const auto* bytes = static_cast<const char*>(buffer);
  while (*moved < count) {
    const ssize_t put =
        RetryOnInterrupt([&] { return ::write(fd_, bytes + *moved, count - *moved); });
    if (put > 0) {
      *moved += static_cast<std::size_t>(put);
      continue;
    }
    // A disk that takes no more shows as a short write, as under DOS; the
    // caller sees *moved < count. Any other failure before the first byte is
    // the failure itself.
    if (put == 0 || errno == ENOSPC || errno == EDQUOT || errno == EFBIG || *moved > 0) return 0;
    return DosErrorFromErrno(errno);
  }
  return 0;
}

int DosFile::Size(std::uint64_t* size) {
  *size = 0;
  if (fd_ < 0) return kInvalidHandle;
  struct stat status;
  if (::fstat(fd_, &status) != 0) return DosErrorFromErrno(errno);
  *size = static_cast<std::uint64_t>(status.st_size);
  return 0;
}

int DosFile::Close() {
  if (fd_ < 0) return kInvalidHandle;
  const int fd = std::exchange(fd_, -1);
  // The descriptor is gone after close() even when it fails; EINTR means
  // only that the wait for pending I/O was cut short.
  if (::close(fd) != 0 && errno != EINTR) return DosErrorFromErrno(errno);
  return 0;
}

// ReplacementFile ---------------------------------------------------------------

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

}  // namespace

namespace {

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
