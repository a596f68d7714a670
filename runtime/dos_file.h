#pragma once

// DOS file semantics on a POSIX host. This is the only file I/O the programs
// do. Names are DOS names: cut to 79 characters, "\" separators, an optional
// drive letter mapped through TOVRIN_DRIVE_<X>, 8.3 names whose filling
// blanks do not count, matched case-insensitively against existing entries.
// Every operation returns 0 or a DOS error number (see DosErrorFromErrno).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tovrin {

// The one table from errno to DOS error numbers.
int DosErrorFromErrno(int error_number);

// Turns a DOS name into the host path it means. Existing entries are found
// case-insensitively when there is no exact match, in every component; a
// component that matches nothing keeps the name as written (so a new file is
// created as written). Returns 0, or 3 for a drive that is not mapped.
int ResolveDosPath(std::string_view dos_name, std::string* host_path);

// DOS open modes used by the programs: access in the low bits, sharing in
// bits 4-6. 42h is read/write access, deny none.
inline constexpr int kOpenReadOnly = 0x00;
inline constexpr int kOpenReadWriteDenyNone = 0x42;

class DosFile {
 public:
  DosFile() = default;
  ~DosFile();  // closes quietly if still open
  DosFile(DosFile&& other) noexcept;
  DosFile& operator=(DosFile&& other) noexcept;
  DosFile(const DosFile&) = delete;
  DosFile& operator=(const DosFile&) = delete;

  // Opens an existing file; a directory or a missing file is an error.
  int Open(std::string_view dos_name, int open_mode);
  // Creates a file anew, emptying an existing one; new files get the
  // ordinary permissions (0666 less the umask).
  int Create(std::string_view dos_name);

  // Reads up to `count` bytes at the file position; `*moved` tells how many.
  int Read(void* buffer, std::size_t count, std::size_t* moved);
  // Reads up to `count` bytes at `offset` without moving the file position.
  int ReadAt(std::uint64_t offset, void* buffer, std::size_t count, std::size_t* moved);
  // Writes up to `count` bytes; a full disk shows as fewer bytes moved.
  int Write(const void* buffer, std::size_t count, std::size_t* moved);
  int Size(std::uint64_t* size);
  int Close();

  bool is_open() const { return fd_ >= 0; }
  int fd() const { return fd_; }

 private:
  friend class ReplacementFile;  // hands its temporary file's descriptor over

  int fd_ = -1;
};

// A file replaced whole or not at all: the new content goes into a temporary
// file in the same directory, which Commit() renames over the target. The
// destructor removes the temporary file unless Commit() succeeded.
// Removes the temporary files of the replacements under way. Safe in a
// signal handler: a program killed by SIGTERM or SIGHUP leaves no stray
// temporary file behind (SIGKILL cannot be caught and may leave one).
void RemoveUnfinishedReplacements();

class ReplacementFile {
 public:
  ReplacementFile() = default;
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  // Fails as creating the target would: 3 for a missing directory, 5 for an
  // existing target that cannot be written or a directory that cannot take a
  // new file, 150 on a read-only file system. An existing target's
  // permission bits carry over to the new file.
  int Begin(std::string_view dos_name);
  int Write(const void* buffer, std::size_t count, std::size_t* moved);
  // Sets the permission bits, closes and renames the temporary file over the
  // target. There is no sync: the rename is atomic against crashes of the
  // program; against power loss it relies on the file system ordering the
  // data before the rename, as ext4 does for a rename over an existing file.
  int Commit();
  // Removes the temporary file now (also done by the destructor).
  void Abandon();

  const std::string& target_path() const { return target_path_; }
  const std::string& temporary_path() const { return temporary_path_; }

 private:
  DosFile file_;
  std::string target_path_;
  std::string temporary_path_;
  unsigned mode_ = 0;  // an existing target's permission bits and owner
  unsigned owner_ = 0;
  unsigned group_ = 0;
  bool keep_mode_ = false;
  int pending_slot_ = -1;  // where a signal handler finds temporary_path_
};

}  // namespace tovrin
