/*
 * Checks DosFile from the outside, by DOS name and open mode: which names open, which are created,
 * what each failure returns, and how reads and writes move the file position. The files are real
 * ones under a temporary directory, reached through a drive variable or by host path. File
 * contents are compared only after Close. The size limit test changes a limit of the whole process
 * and restores it before its checks.
 */
#include "runtime/dos_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "runtime/file_test_fixture.h"
#include "runtime/run_error.h"

namespace tovrin {
namespace {

class DosFileTest : public TemporaryDirectoryTest {};

TEST_F(DosFileTest, UnmappedDriveIsPathNotFound) {
  ::unsetenv("TOVRIN_DRIVE_Q");
  DosFile file;
  EXPECT_EQ(file.Open("q:CALLER", kOpenReadWriteDenyNone), kPathNotFound);
  // Creating must fail like opening: without a mapped drive there is no directory to make the file
  // in.
  EXPECT_EQ(file.Create("Q:\\NEWS"), kPathNotFound);
}

TEST(DosErrorTest, OneTableForEveryErrno) {
  struct Case {
    int error_number;
    int dos_error;
  };
  // The table is many to one: a missing file is 2, any of three path errors 3, too many open files
  // 4. EINVAL, EBADF and even 0 are expected as 5.
  const Case kCases[] = {
      {ENOENT, 2},  {ENOTDIR, 3}, {ENAMETOOLONG, 3}, {ELOOP, 3},    {EMFILE, 4},      {ENFILE, 4},
      {EACCES, 5},  {EPERM, 5},   {EISDIR, 5},       {EEXIST, 5},   {ETXTBSY, 5},     {EBUSY, 5},
      {EROFS, 150}, {EIO, 152},   {ENXIO, 152},      {ENODEV, 152}, {ENOMEDIUM, 152}, {ESTALE, 152},
      {ENOSPC, 5},  {EINVAL, 5},  {EBADF, 5},        {0, 5},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE("errno " + std::to_string(c.error_number));
    EXPECT_EQ(DosErrorFromErrno(c.error_number), c.dos_error);
  }
}

TEST_F(DosFileTest, OpenFindsExistingFilesOnly) {
  // On disk the case differs from the DOS names used below, so each open also tests the match
  // without regard to case.
  MakeFile("pcb/GEN/news", "0123456789");
  ::setenv("TOVRIN_DRIVE_C", dir_.c_str(), 1);
  DosFile file;
  // A missing file in an existing directory is told apart from a missing directory on the way to
  // it, although the system reports ENOENT for both.
  EXPECT_EQ(file.Open("C:\\PCB\\GEN\\MISSING", kOpenReadWriteDenyNone), kFileNotFound);
  EXPECT_EQ(file.Open("C:\\PCB\\NODIR\\NEWS", kOpenReadWriteDenyNone), kPathNotFound);
  EXPECT_EQ(file.Open("C:\\PCB\\GEN\\NEWS\\X", kOpenReadOnly), kPathNotFound);
  // A directory is refused for reading as well as for reading and writing; open() by itself would
  // allow the first.
  EXPECT_EQ(file.Open("C:\\PCB\\GEN", kOpenReadOnly), kAccessDenied);
  EXPECT_EQ(file.Open("C:\\PCB\\GEN", kOpenReadWriteDenyNone), kAccessDenied);
  EXPECT_FALSE(file.is_open());

  // Trailing blanks are part of the name given but not of the file it means.
  ASSERT_EQ(file.Open("C:\\PCB\\GEN\\NEWS    ", kOpenReadWriteDenyNone), 0);
  EXPECT_TRUE(::fcntl(file.fd(), F_GETFD) & FD_CLOEXEC);
  std::uint64_t size = 0;
  EXPECT_EQ(file.Size(&size), 0);
  EXPECT_EQ(size, 10u);
  char bytes[16] = {};
  std::size_t moved = 0;
  // A positioned read leaves the file position where it was.
  EXPECT_EQ(file.ReadAt(4, bytes, 3, &moved), 0);
  EXPECT_EQ(std::string(bytes, moved), "456");
  // Only bytes 8 and 9 exist, so 2 of the 5 are moved and the call still succeeds.
  EXPECT_EQ(file.ReadAt(8, bytes, 5, &moved), 0);
  EXPECT_EQ(std::string(bytes, moved), "89");
  EXPECT_EQ(file.ReadAt(20, bytes, 5, &moved), 0);
  EXPECT_EQ(moved, 0u);
  // The position is still 0 after the reads at 4, 8 and 20.
  EXPECT_EQ(file.Read(bytes, 2, &moved), 0);
  EXPECT_EQ(std::string(bytes, moved), "01");
  // Read and write access: the write lands at the file position.
  EXPECT_EQ(file.Write("ab", 2, &moved), 0);
  EXPECT_EQ(moved, 2u);
  // The position is now 4, after two bytes read and two written over "23"; the remaining 6 bytes
  // come back, then 0 at the end.
  EXPECT_EQ(file.Read(bytes, sizeof bytes, &moved), 0);
  EXPECT_EQ(std::string(bytes, moved), "456789");
  EXPECT_EQ(file.Read(bytes, sizeof bytes, &moved), 0);
  EXPECT_EQ(moved, 0u);
  EXPECT_EQ(file.Close(), 0);
  EXPECT_EQ(ReadFile(dir_ + "/pcb/GEN/news"), "01ab456789");

  ASSERT_EQ(file.Open("c:\\pcb\\gen\\news", kOpenReadOnly), 0);
  // The access was fixed when the file was opened, so the error appears at the write and nothing
  // is moved.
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
  // A nonzero start makes the check for 0 below mean something.
  std::size_t moved = 1;
  std::uint64_t size = 1;
  EXPECT_EQ(file.Read(&byte, 1, &moved), kInvalidHandle);
  EXPECT_EQ(moved, 0u);
  EXPECT_EQ(file.ReadAt(0, &byte, 1, &moved), kInvalidHandle);
  EXPECT_EQ(file.Write("x", 1, &moved), kInvalidHandle);
  EXPECT_EQ(file.Size(&size), kInvalidHandle);
  EXPECT_EQ(file.Close(), kInvalidHandle);
  EXPECT_EQ(moved_to.Close(), 0);
  EXPECT_EQ(moved_to.Close(), kInvalidHandle);
}

// A moved file keeps telling what it is: its name, its path and the reason
// of its last failure go with its descriptor.
TEST_F(DosFileTest, MovingCarriesTheNameThePathAndTheReason) {
  MakeFile("NEWS", "abc");
  DosFile file;
  ASSERT_EQ(file.Open(dir_ + "/NEWS", kOpenReadOnly), 0);
  std::size_t moved = 0;
  ASSERT_EQ(file.Write("x", 1, &moved), kAccessDenied);
  // A copy made while `file` still owns its strings; both moves are compared with it.
  const FileFailure before = file.failure();
  ASSERT_FALSE(before.reason.empty());

  DosFile constructed(std::move(file));
  EXPECT_EQ(constructed.failure().dos_name, before.dos_name);
  EXPECT_EQ(constructed.failure().resolved, before.resolved);
  EXPECT_EQ(constructed.failure().reason, before.reason);

  DosFile assigned;
  MakeFile("OTHER");
  // Opened on another file first, so that the assignment must replace a live descriptor, name and
  // path.
  ASSERT_EQ(assigned.Open(dir_ + "/OTHER", kOpenReadOnly), 0);
  assigned = std::move(constructed);
  EXPECT_TRUE(assigned.is_open());
  EXPECT_EQ(assigned.failure().dos_name, before.dos_name);
  EXPECT_EQ(assigned.failure().resolved, before.resolved);
  EXPECT_EQ(assigned.failure().reason, before.reason);
  EXPECT_EQ(assigned.Close(), 0);
}

TEST_F(DosFileTest, CreateEmptiesTheMatchingFileOrMakesOneAsWritten) {
  MakeFile("GEN/news", "old banner");
  MakeFile("GEN/SUB/keep");
  ::setenv("TOVRIN_DRIVE_C", dir_.c_str(), 1);
  DosFile file;
  std::size_t moved = 0;
  // Neither part is spelled as on disk: gen is found as GEN, and NEWS as news.
  ASSERT_EQ(file.Create("C:\\gen\\NEWS"), 0);
  EXPECT_TRUE(::fcntl(file.fd(), F_GETFD) & FD_CLOEXEC);
  EXPECT_EQ(file.Write("new", 3, &moved), 0);
  EXPECT_EQ(file.Close(), 0);
  // "old banner" is longer than "new", so any of the old text left behind would show here.
  EXPECT_EQ(ReadFile(dir_ + "/GEN/news"), "new");

  ASSERT_EQ(file.Create("C:\\GEN\\Fresh.Tmp"), 0);
  EXPECT_EQ(file.Close(), 0);
  // Nothing matched Fresh.Tmp, so it keeps its written case, and no second NEWS was made beside
  // news. The expected order is by byte value, capitals before small letters.
  EXPECT_EQ(Entries("GEN"), (std::vector<std::string>{"Fresh.Tmp", "SUB", "news"}));
  struct stat status;
  ASSERT_EQ(::stat((dir_ + "/GEN/Fresh.Tmp").c_str(), &status), 0);
  // The file is made with mode 0666 less the umask: with a umask of 022 that is 0644.
  EXPECT_EQ(status.st_mode & 0777, 0666 & ~CurrentUmask());

  // Create makes the file only, not a directory missing from its path.
  EXPECT_EQ(file.Create("C:\\GEN\\NODIR\\NEWS"), kPathNotFound);
  EXPECT_EQ(file.Create("C:\\GEN\\SUB"), kAccessDenied);
  EXPECT_EQ(ReadFile(dir_ + "/GEN/SUB/keep"), "");
}

TEST_F(DosFileTest, FullDiskIsAShortWrite) {
  DosFile file;
  std::size_t moved = 99;
  // A name without a drive letter is used here as a host path. Writes to this Linux device fail
  // with ENOSPC, which must show as a count of 0 and no error.
  if (file.Open("/dev/full", kOpenReadWriteDenyNone) != 0) GTEST_SKIP() << "no /dev/full here";
  EXPECT_EQ(file.Write("0123456789", 10, &moved), 0);
  EXPECT_EQ(moved, 0u);
}

TEST_F(DosFileTest, FileSizeLimitIsAShortWrite) {
  // Past the file size limit, write() fails with EFBIG (and raises SIGXFSZ,
  // which must not end the program).
  rlimit saved;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  DosFile file;
  ASSERT_EQ(file.Create(dir_ + "/BIG"), 0);
  rlimit small = saved;
  // The hard limit is left alone so that the saved soft limit can be set again.
  small.rlim_cur = 5;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  std::size_t moved = 0;
  // Ten bytes are offered and five fit; the next write, already at the limit, moves none. Nothing
  // is checked until the old limit is back, so that no output of the checks is cut by it.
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
