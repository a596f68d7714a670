#pragma once

// The host's side of the file layer (DosFile): one call per step, on a host
// path or an open descriptor, each telling how it went as a DOS error number
// and the system's reason. The POSIX version is file_host_posix.cc, the
// Windows one file_host_win32.cc; the build takes the one that fits.
//
// Descriptors are C runtime file descriptors on both: on Windows each wraps
// a handle of the system's own, in binary mode, and every byte goes through
// ReadFile and WriteFile, so nothing is ever translated.

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace tovrin::file_host {

// How a step ended: `error` is 0 or a DOS error number; `reason` is the
// system's message for a failure (and for a short write, what cut it).
struct Status {
  int error = 0;
  std::string reason;
};

enum class Access { kRead, kWrite, kReadWrite };

// Opens the existing file at `path`. A directory is refused with 5, and so
// is a device (on Windows: CON, NUL, COM1 ...), which is no file. Others may
// read and write the file meanwhile; on Windows they may also rename and
// delete it, so that a reader here never stops the host from replacing it.
Status Open(const std::string& path, Access access, int* fd);

// Creates the file at `path` anew for writing, emptying an existing one; a
// new file gets the ordinary permissions. A missing name in an existing
// directory is 2, a missing directory 3.
Status Create(const std::string& path, int* fd);

// One read of up to `count` bytes at the file position; `*moved` is 0 at
// the end of the file.
Status Read(int fd, void* buffer, std::size_t count, std::size_t* moved);
// One read of up to `count` bytes at `offset`, leaving the file position as
// it was.
Status ReadAt(int fd, std::uint64_t offset, void* buffer, std::size_t count, std::size_t* moved);

// Writes all of `count` bytes, or as many as the disk takes: a full disk is
// no error but a short write (`*moved` < `count`, `error` 0, `reason` says
// why), as under DOS; so is any failure after the first byte.
Status Write(int fd, const void* buffer, std::size_t count, std::size_t* moved);

Status Size(int fd, std::uint64_t* size);

// Closes `fd`; it is gone even when the close reports a failure.
Status Close(int fd);

// Whether the account that runs the program may make files in `directory`;
// when not, `*reason` says why.
bool DirectoryWritable(const std::string& directory, std::string* reason);

// Whether files have an owner and permission bits that a new file must
// carry (POSIX); on Windows a new file takes its folder's access list.
bool FilesHaveOwners();

// Whether the program runs as the system's all-powerful account (root),
// whose new files the board's own account then cannot replace. Never on
// Windows, where a file's owner does not decide that.
bool RunsAsSuperuser();
// The account `id` by name ("bbs"), or "uid 1001" where it has none; the
// account that runs the program likewise. "" on a host whose files have no
// owners.
std::string AccountName(unsigned id);
std::string RunnerName();

// What stat(2) tells of the file or directory at `path`: 0, or the DOS
// error number of the failure (2 for a missing name, 3 for a missing
// directory on the way) and the system's reason. On Windows the path is
// taken as every other host path is (any name, any length) and `status`
// gets the kind (S_IFDIR or S_IFREG), the size and the time of the last
// write.
Status Stat(const std::string& path, struct stat* status);

}  // namespace tovrin::file_host
