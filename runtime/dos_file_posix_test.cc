/*
 * Runs DosFile and the POSIX host calls against real files and checks DOS error numbers, byte
 * counts, file positions and the recorded failures. DOS names reach the test directory through a
 * drive variable in the environment, or through a host path passed as the name. As Open gives read
 * access alone, the write tests open a descriptor themselves and hand it over with Adopt. Some
 * tests change state of the whole process, the environment and the file size limit, and the limit
 * is put back before the results are checked.
 */
#include "runtime/dos_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/file_calls_posix.h"
#include "runtime/file_fixture_test.h"
#include "runtime/file_host.h"
#include "runtime/host_file_posix_test.h"
#include "runtime/run_error.h"

namespace tovrin {
namespace {

class DosFileTest : public TemporaryDirectoryTest {};

TEST_F(DosFileTest, UnmappedDriveIsPathNotFound) {
  ::unsetenv("TOVRIN_DRIVE_Q");
  // The variable is removed first, as the environment the tests run in might map Q. Both calls end
  // at the name, with no file touched, and the drive letter counts in either case.
  DosFile file;
  EXPECT_EQ(file.Open("q:CALLER", kOpenReadOnly), kPathNotFound);
  EXPECT_EQ(file.Resolve("Q:\\NEWS"), kPathNotFound);
}

// The POSIX host's one table, and which errno values are a disk that took no
// more: those the replacement's commit reports as 101, which a create or a
// close that meets them reports as 5.
TEST(DosErrorTest, OneTableForEveryErrno) {
  struct Case {
    int error_number;
    int dos_error;
    bool disk_full;
  };
  // Several errno values share one DOS number, so 5 alone does not tell a full disk from a refused
  // access: ENOSPC and EACCES both give 5, and only the last column parts them. Zero, which is no
  // error at all, still has to give 5.
  const Case kCases[] = {
      {ENOENT, 2, false},      {ENOTDIR, 3, false},  {ENAMETOOLONG, 3, false}, {ELOOP, 3, false},
      {EMFILE, 4, false},      {ENFILE, 4, false},   {EACCES, 5, false},       {EPERM, 5, false},
      {EISDIR, 5, false},      {EEXIST, 5, false},   {ETXTBSY, 5, false},      {EBUSY, 5, false},
      {EROFS, 150, false},     {EIO, 152, false},    {ENXIO, 152, false},      {ENODEV, 152, false},
      {ENOMEDIUM, 152, false}, {ESTALE, 152, false}, {ETIMEDOUT, 152, false},  {ENOSPC, 5, true},
      {EDQUOT, 5, true},       {EFBIG, 5, true},     {EINVAL, 5, false},       {EBADF, 5, false},
      {0, 5, false},
  };
  for (const Case& c : kCases) {
    // Names the errno in a failure message, since each row runs through the same two checks.
    SCOPED_TRACE("errno " + std::to_string(c.error_number));
    EXPECT_EQ(DosErrorFromErrno(c.error_number), c.dos_error);
    EXPECT_EQ(IsDiskFull(c.error_number), c.disk_full);
  }
}

// The host's calls give the DOS number with the system's own words for it.
TEST_F(DosFileTest, AFailureTellsTheSystemsReason) {
  MakeFile("GEN/NEWS", "news");
  struct stat status;
  const file_host::Status missing = file_host::Stat(dir_ + "/GEN/MISSING", &status);
  EXPECT_EQ(missing.error, kFileNotFound);
  EXPECT_EQ(missing.reason, std::strerror(ENOENT));
  // The errno is ENOENT here as for the missing file above, yet the DOS number is 3 and not 2: the
  // directory itself is missing. The reason keeps the system's text for ENOENT in both cases.
  const file_host::Status no_directory = file_host::Stat(dir_ + "/NODIR/NEWS", &status);
  EXPECT_EQ(no_directory.error, kPathNotFound);
  EXPECT_EQ(no_directory.reason, std::strerror(ENOENT));
  // NEWS is a plain file used as a directory, which the system reports as ENOTDIR.
  const file_host::Status not_a_directory = file_host::Stat(dir_ + "/GEN/NEWS/X", &status);
  EXPECT_EQ(not_a_directory.error, kPathNotFound);
  EXPECT_EQ(not_a_directory.reason, std::strerror(ENOTDIR));
  EXPECT_EQ(file_host::Stat(dir_ + "/GEN/NEWS", &status).error, 0);
  EXPECT_EQ(status.st_size, 4);
}

TEST_F(DosFileTest, OpenFindsExistingFilesOnly) {
  // The spellings are mixed so that the lookup has to work for its result: PCB is found as pcb in
  // lower case, GEN as written, and NEWS as news.
  MakeFile("pcb/GEN/news", "0123456789");
  ::setenv("TOVRIN_DRIVE_C", dir_.c_str(), 1);
  DosFile file;
  EXPECT_EQ(file.Open("C:\\PCB\\GEN\\MISSING", kOpenReadOnly), kFileNotFound);
  EXPECT_EQ(file.Open("C:\\PCB\\NODIR\\NEWS", kOpenReadOnly), kPathNotFound);
  EXPECT_EQ(file.Open("C:\\PCB\\GEN\\NEWS\\X", kOpenReadOnly), kPathNotFound);
  EXPECT_EQ(file.Open("C:\\PCB\\GEN", kOpenReadOnly), kAccessDenied);
  // Reading is the only access: a write or read/write mode (42h, deny none,
  // among them) is an invalid access code, whatever the name.
  for (const int mode : {0x01, 0x02, 0x42, 0x03}) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    // Each of these modes has a nonzero part under the mask 07h; 42h leaves 2, its sharing bits
    // aside.
    EXPECT_EQ(file.Open("C:\\PCB\\GEN\\NEWS", mode), 12);
    EXPECT_EQ(file.failure().reason, "invalid open mode");
  }
  EXPECT_FALSE(file.is_open());

  // The blanks after the name must not count: it still means the file news.
  ASSERT_EQ(file.Open("C:\\PCB\\GEN\\NEWS    ", kOpenReadOnly), 0);
  // The descriptor must not pass to a program started with exec.
  EXPECT_TRUE(::fcntl(file.fd(), F_GETFD) & FD_CLOEXEC);
  std::uint64_t size = 0;
  EXPECT_EQ(file.Size(&size), 0);
  EXPECT_EQ(size, 10u);
  char bytes[16] = {};
  std::size_t moved = 0;
  // A positioned read leaves the file position where it was.
  EXPECT_EQ(file.ReadAt(4, bytes, 3, &moved), 0);
  EXPECT_EQ(std::string(bytes, moved), "456");
  // Five bytes are asked at offset 8 of a 10-byte file: two are there, and the short count is no
  // error. At offset 20, past the end, the count is 0 and the result is still 0.
  EXPECT_EQ(file.ReadAt(8, bytes, 5, &moved), 0);
  EXPECT_EQ(std::string(bytes, moved), "89");
  EXPECT_EQ(file.ReadAt(20, bytes, 5, &moved), 0);
  EXPECT_EQ(moved, 0u);
  // Three positioned reads came before, and this one still starts at the first byte.
  EXPECT_EQ(file.Read(bytes, 2, &moved), 0);
  EXPECT_EQ(std::string(bytes, moved), "01");
  EXPECT_EQ(file.Close(), 0);

  // A descriptor the replacement opens for reading and writing, adopted: a
  // write lands at the file position.
  ASSERT_EQ(file.Resolve("C:\\PCB\\GEN\\NEWS"), 0);
  // Resolve has to come first: it finds the path opened here, and Adopt takes nothing but the
  // descriptor.
  file.Adopt(OpenHostFile(file.host_path(), O_RDWR));
  ASSERT_TRUE(file.is_open());
  EXPECT_EQ(file.Read(bytes, 2, &moved), 0);
  EXPECT_EQ(std::string(bytes, moved), "01");
  EXPECT_EQ(file.Write("ab", 2, &moved), 0);
  EXPECT_EQ(moved, 2u);
  // Two bytes read and two written put the position at 4, so 6 of the 16 bytes asked for are left.
  // The next read finds the end and moves 0.
  EXPECT_EQ(file.Read(bytes, sizeof bytes, &moved), 0);
  EXPECT_EQ(std::string(bytes, moved), "456789");
  EXPECT_EQ(file.Read(bytes, sizeof bytes, &moved), 0);
  EXPECT_EQ(moved, 0u);
  EXPECT_EQ(file.Close(), 0);
  EXPECT_EQ(ReadFile(dir_ + "/pcb/GEN/news"), "01ab456789");

  ASSERT_EQ(file.Open("c:\\pcb\\gen\\news", kOpenReadOnly), 0);
  // On a descriptor opened for reading, write() fails with EBADF, which the table above turns into
  // 5.
  EXPECT_EQ(file.Write("x", 1, &moved), kAccessDenied);
  EXPECT_EQ(moved, 0u);
}

TEST_F(DosFileTest, OperationsOnAClosedFileAreInvalidHandle) {
  MakeFile("A", "abc");
  DosFile file;
  ASSERT_EQ(file.Open(dir_ + "/A", kOpenReadOnly), 0);
  DosFile moved_to(std::move(file));
  EXPECT_TRUE(moved_to.is_open());
  EXPECT_FALSE(file.is_open());
  char byte;
  // Starts at 1 so that the check for 0 shows that Read clears the count even when it fails.
  std::size_t moved = 1;
  std::uint64_t size = 1;
  EXPECT_EQ(file.Read(&byte, 1, &moved), kInvalidHandle);
  EXPECT_EQ(moved, 0u);
  EXPECT_EQ(file.ReadAt(0, &byte, 1, &moved), kInvalidHandle);
  EXPECT_EQ(file.Write("x", 1, &moved), kInvalidHandle);
  EXPECT_EQ(file.Size(&size), kInvalidHandle);
  EXPECT_EQ(file.Close(), kInvalidHandle);
  EXPECT_EQ(moved_to.Close(), 0);
  // The first Close gave up the descriptor, so a second one finds nothing to close.
  EXPECT_EQ(moved_to.Close(), kInvalidHandle);
}

// A moved file keeps telling what it is: its name, its path and the reason
// of its last failure go with its descriptor.
TEST_F(DosFileTest, MovingCarriesTheNameThePathAndTheReason) {
  MakeFile("NEWS", "abc");
  DosFile file;
  ASSERT_EQ(file.Open(dir_ + "/NEWS", kOpenReadOnly), 0);
  std::size_t moved = 0;
  // A refused write is a simple way to record a reason while the file stays open.
  ASSERT_EQ(file.Write("x", 1, &moved), kAccessDenied);
  // The record is taken before the moves, as they take the strings out of `file`.
  const FileFailure before = file.failure();
  ASSERT_FALSE(before.reason.empty());

  DosFile constructed(std::move(file));
  EXPECT_EQ(constructed.failure().dos_name, before.dos_name);
  EXPECT_EQ(constructed.failure().resolved, before.resolved);
  EXPECT_EQ(constructed.failure().reason, before.reason);

  DosFile assigned;
  MakeFile("OTHER");
  // The target holds an open file of its own, so the assignment has a descriptor to close and a
  // name to replace.
  ASSERT_EQ(assigned.Open(dir_ + "/OTHER", kOpenReadOnly), 0);
  assigned = std::move(constructed);
  EXPECT_TRUE(assigned.is_open());
  EXPECT_EQ(assigned.failure().dos_name, before.dos_name);
  EXPECT_EQ(assigned.failure().resolved, before.resolved);
  EXPECT_EQ(assigned.failure().reason, before.reason);
  EXPECT_EQ(assigned.Close(), 0);
}

TEST_F(DosFileTest, FullDiskIsAShortWrite) {
  DosFile file;
  std::size_t moved = 99;
  // On Linux each write to /dev/full fails with ENOSPC. Where the device is missing, no open
  // descriptor is adopted and the test is skipped.
  file.Adopt(OpenHostFile("/dev/full", O_WRONLY));
  if (!file.is_open()) GTEST_SKIP() << "no /dev/full here";
  EXPECT_EQ(file.Write("0123456789", 10, &moved), 0);
  EXPECT_EQ(moved, 0u);
}

TEST_F(DosFileTest, FileSizeLimitIsAShortWrite) {
  // Past the file size limit, write() fails with EFBIG (and raises SIGXFSZ,
  // which must not end the program).
  rlimit saved;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  DosFile file;
  file.Adopt(OpenHostFile(dir_ + "/BIG", O_WRONLY | O_CREAT));
  ASSERT_TRUE(file.is_open());
  rlimit small = saved;
  // Only the soft limit is lowered; the hard limit stays, so the process may raise the soft one
  // again afterwards.
  small.rlim_cur = 5;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  std::size_t moved = 0;
  // Five of the ten bytes fit under the limit. The second write starts at the limit, so it moves
  // none, and both return 0. The results are kept in variables so that the limit is restored
  // before a check can print or stop.
  const int first = file.Write("0123456789", 10, &moved);
  const std::size_t first_moved = moved;
  const int second = file.Write("x", 1, &moved);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(first_moved, 5u);
  EXPECT_EQ(second, 0);
  EXPECT_EQ(moved, 0u);
  EXPECT_EQ(file.Close(), 0);
  EXPECT_EQ(ReadFile(dir_ + "/BIG"), "01234");
}

}  // namespace
}  // namespace tovrin
