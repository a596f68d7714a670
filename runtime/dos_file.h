#pragma once

// DOS file semantics on the host. This is the only file I/O the programs
// do. Names are DOS names (runtime/dos_name.h), matched case-insensitively
// against existing entries (runtime/dos_lookup.h). Every operation returns 0
// or a DOS error number, as the host's calls (runtime/file_host.h) give it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/dos_lookup.h"  // ResolveDosPath, for the callers that need a host path
#include "runtime/file_failure.h"

namespace tovrin {

// DOS open modes: access in the low bits, sharing in bits 4-6. The programs
// open their files for reading alone; what they write is a ReplacementFile.
inline constexpr int kOpenReadOnly = 0x00;

class DosFile {
 public:
  DosFile() = default;
  ~DosFile();  // closes quietly if still open
  DosFile(DosFile&& other) noexcept;
  DosFile& operator=(DosFile&& other) noexcept;
  DosFile(const DosFile&) = delete;
  DosFile& operator=(const DosFile&) = delete;

  // Opens an existing file for reading; a directory or a missing file is an
  // error, and so is any access but reading (12, invalid access code).
  [[nodiscard]] int Open(std::string_view dos_name, int open_mode,
                         DiskInterface& disk = PlainHostDisk());

  // Reads up to `count` bytes at the file position; `*moved` tells how many.
  [[nodiscard]] int Read(void* buffer, std::size_t count, std::size_t* moved);
  // Reads up to `count` bytes at `offset` without moving the file position.
  [[nodiscard]] int ReadAt(std::uint64_t offset, void* buffer, std::size_t count,
                           std::size_t* moved);
  // Writes up to `count` bytes; a full disk shows as fewer bytes moved.
  [[nodiscard]] int Write(const void* buffer, std::size_t count, std::size_t* moved);
  [[nodiscard]] int Size(std::uint64_t* size);
  [[nodiscard]] int Close();

  bool is_open() const { return fd_ >= 0; }
  int fd() const { return fd_; }

  // The file as last named to Open or Resolve, where that name led, and the
  // system's reason for the last failure; also for a write cut short by a
  // full disk, which returns 0.
  FileFailure failure() const;

  // For a layer that opens its files itself (a replacement's new file) and
  // gives them to this one for the DOS operations and the failures.
  //
  // Takes the name, and where it leads, for failure(); 0, or the error of a
  // name that leads nowhere (a drive not mapped).
  int Resolve(std::string_view dos_name, DiskInterface& disk = PlainHostDisk());
  // Takes the name with the host path it was already found to lead to.
  void TakeResolvedName(std::string_view dos_name, std::string host_path);
  const std::string& dos_name() const { return dos_name_; }
  const std::string& host_path() const { return host_path_; }
  // Takes `fd` as this file's descriptor, closing quietly one still open.
  void Adopt(int fd);
  // Gives the descriptor up without closing it; -1 when none is open.
  int Release();
  // Records the reason for a failure and returns `dos_error`.
  int Fail(int dos_error, std::string reason);

 private:
  int fd_ = -1;
  std::string dos_name_;
  std::string host_path_;
  bool unmapped_ = false;  // dos_name_ has a drive that is not mapped
  std::string reason_;
};

}  // namespace tovrin
