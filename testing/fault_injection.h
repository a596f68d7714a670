#pragma once

// The faults that a fault test names in the environment, for the fault
// injectors of the test programs tovrin-faults and tovrin-setup-faults
// (testing/fault_injection_posix.cc, testing/fault_injection_win32.cc),
// which put them in the host's system-call table (runtime/system_calls_*.h)
// before main() runs, so that the real programs meet them where they would
// meet them on a real machine:
//   TOVRIN_FAULT_NO_TMPFILE=1    unnamed files (O_TMPFILE) are not supported,
//                                as on a file system without them (Windows
//                                has none anyway);
//   TOVRIN_FAULT_SYNC=data       a sync of a regular file fails (EIO),
//   TOVRIN_FAULT_SYNC=directory  a sync of a directory fails (EIO; POSIX
//                                only: Windows syncs no directory),
//                                as on a disk that went bad;
//   TOVRIN_FAULT_CALL=KIND:PATTERN:NTH:RESULT[;...]
//                                the NTH call of KIND on a file that PATTERN
//                                matches has RESULT instead of its own;
//   TOVRIN_FAULT_LOG=FILE        each such injected result is noted as a line
//                                "KIND PATH NTH RESULT" at the end of FILE.
//
// KIND is one of (POSIX calls; Windows calls)
//   open    open; CreateFileW: PATH is the name opened;
//   read    read; ReadFile at the file position;
//   pread   pread; ReadFile at an offset (an OVERLAPPED);
//   write   write; WriteFile at the file position;
//   pwrite  pwrite; WriteFile at an offset;
//   close   close; the C runtime's _close and CloseHandle (the descriptor
//           or handle is closed even when RESULT is an error, as both
//           systems do);
//   fsync   fsync, fdatasync, sync_file_range; FlushFileBuffers;
//   rename  rename; SetFileInformationByHandle's renames: PATH is either of
//           the two names;
//   fstat   fstat; GetFileType, GetFileSizeEx, GetFileInformationByHandle.
// For the calls on a descriptor or handle, PATH is where the file is now:
// on Linux where /proc/self/fd/N leads (an unnamed file shows as
// "DIR/#INODE (deleted)", a pipe as "pipe:[INODE]"), on Windows what
// GetFinalPathNameByHandleW says. A relative name is taken from the current
// directory, so every PATH is absolute; on Windows every "\" in it is "/"
// ("Z:/tmp/board/GEN/10").
//
// PATTERN is a shell pattern (with * matching / as well) that must match
// the end of PATH: "CALLER" matches ".../board/CALLER", "GEN/*" every file
// in a directory GEN, "GEN/#*" the unnamed files there. Several patterns
// may be given, separated by "|"; one matching is enough.
//
// NTH counts the calls of KIND whose PATH matches, from 1: "2" is the second
// such call only, "2+" the second and every one after it.
//
// RESULT is an errno name ("EIO", "ENOSPC") or number, which the call
// returns as a failure with that error, having done nothing (close
// excepted); on Windows the name stands for the system error that Windows
// gives for the same fault (HostErrorNamed), and a number is a system error
// code. For read, pread, write and pwrite RESULT may also be "short" (the
// call moves one byte at most, as a transfer cut off by a signal, or a
// network file system's, can) or "zero" (the call moves nothing: the end of
// the file for a read, a disk that took nothing for a write).
//
// A TOVRIN_FAULT_CALL that cannot be read ends the program before main()
// with status 125 and a line on standard error, so that a test never runs
// without the fault it meant.

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace tovrin::fault_injection {

enum class Kind { kOpen, kRead, kPread, kWrite, kPwrite, kClose, kFsync, kRename, kFstat };

enum class Outcome { kError, kShort, kZero };

struct Fault {
  Kind kind;
  std::string kind_name;
  std::vector<std::string> patterns;
  long nth = 1;
  bool onward = false;  // every matching call from the nth on
  Outcome outcome = Outcome::kError;
  // The host's own error value: errno on POSIX, a system error code on
  // Windows.
  unsigned long error = 0;
  std::string result;  // as written, for the log
  long seen = 0;       // matching calls so far
};

// The host's error for an errno name or number as RESULT writes it, for a
// call of `kind`; 0 for a name the host has no error for.
unsigned long HostErrorNamed(const std::string& name, Kind kind);

// What the environment asks for: the faults of TOVRIN_FAULT_CALL, the
// others' switches, the log.
class Plan {
 public:
  // Reads the environment; ends the program with status 125 when
  // TOVRIN_FAULT_CALL cannot be read.
  static Plan& FromEnvironment();

  bool no_tmpfile() const { return no_tmpfile_; }
  // TOVRIN_FAULT_SYNC: "", "data" or "directory".
  const std::string& sync() const { return sync_; }
  bool Any(Kind kind) const;
  bool AnyAtAll() const { return !faults_.empty(); }

  // Counts this call for every fault of `kind` whose pattern matches `path`
  // (or `other_path`, when given) and returns the fault that takes it, as
  // noted in the log; null when the call goes through.
  const Fault* Injected(Kind kind, const std::string& path, const std::string& other_path = {});

 private:
  Plan() = default;
  void Note(const Fault& fault, const std::string& path) const;

  std::vector<Fault> faults_;
  bool no_tmpfile_ = false;
  std::string sync_;
  std::string log_;
  std::mutex counting_;
};

}  // namespace tovrin::fault_injection
