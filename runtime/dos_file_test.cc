#include "runtime/dos_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/run_error.h"

namespace tovrin {
namespace {

namespace fs = std::filesystem;

class DosFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tovrin-dos-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    ::unsetenv("TOVRIN_DRIVE_C");
    ::unsetenv("TOVRIN_DRIVE_D");
    fs::remove_all(dir_);
  }

  void MakeFile(const std::string& relative, const std::string& bytes = "") {
    const fs::path path = fs::path(dir_) / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }
  std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }
  // The names in a directory, to see what a call left behind.
  std::vector<std::string> Entries(const std::string& relative) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(fs::path(dir_) / relative)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  static unsigned CurrentUmask() {
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
  }

  std::string dir_;
};

TEST_F(DosFileTest, ResolvesDosNamesAgainstExistingEntries) {
  MakeFile("pcb/GEN/news");
  MakeFile("pcb/GEN/Caller");
  MakeFile("pcb/GEN/Bulletin.TMP");
  MakeFile("pcb/GEN/MY FILE");
  MakeFile("dup/abc");
  MakeFile("dup/Abc");
  MakeFile("dup/ABC");
  ::setenv("TOVRIN_DRIVE_C", dir_.c_str(), 1);
  ::setenv("TOVRIN_DRIVE_D", (dir_ + "/pcb/").c_str(), 1);
  const std::string long_name(68, 'A');  // "C:\PCB\GEN\" and 68 characters make 79

  struct Case {
    std::string dos_name;
    std::string host_path;  // below dir_
  };
  const Case kCases[] = {
      {"C:\\PCB\\GEN\\NEWS", "/pcb/GEN/news"},
      {"c:\\pcb\\gen\\caller", "/pcb/GEN/Caller"},
      {"C:\\PCB\\GEN\\bulletin.tmp", "/pcb/GEN/Bulletin.TMP"},
      {"C:\\PCB\\GEN\\NEWS    ", "/pcb/GEN/news"},
      {"C:\\PCB\\GEN\\NEWS.", "/pcb/GEN/news"},
      {"C:\\PCB\\GEN\\BULLETIN.TMP", "/pcb/GEN/Bulletin.TMP"},
      {"C:\\PCB\\GEN\\BULLETIN    .TMP", "/pcb/GEN/Bulletin.TMP"},
      {"C:\\PCB\\GEN\\my file  ", "/pcb/GEN/MY FILE"},
      {"C:\\PCB\\GEN\\NEWFILE", "/pcb/GEN/NEWFILE"},  // new: as written
      {"C:\\PCB\\GEN\\NewFile.Tmp", "/pcb/GEN/NewFile.Tmp"},
      {"C:\\PCB\\NOPE\\NewFile", "/pcb/NOPE/NewFile"},  // below a missing directory
      {"C:\\PCB\\GEN\\", "/pcb/GEN/"},
      {"C:PCB\\GEN", "/pcb/GEN"},  // relative to the drive's root
      {"C:", ""},
      {"C:\\PCB\\.\\GEN\\..\\GEN\\NEWS", "/pcb/./GEN/../GEN/news"},
      {"C:\\PCB\\\\GEN\\NEWS", "/pcb/GEN/news"},
      {"C:\\DUP\\abc", "/dup/abc"},        // an exact match wins
      {"C:\\DUP\\aBC", "/dup/ABC"},        // else the first in sorted order
      {"D:\\GEN\\NEWS", "/pcb/GEN/news"},  // a root with a final "/"
      {"d:\\gen\\news", "/pcb/GEN/news"},
      {"C:\\PCB\\GEN\\" + long_name + "BBBB", "/pcb/GEN/" + long_name},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.dos_name);
    std::string host_path;
    ASSERT_EQ(ResolveDosPath(c.dos_name, &host_path), 0);
    EXPECT_EQ(host_path, dir_ + c.host_path);
  }
  // A POSIX path has no drive, and its components are matched all the same.
  std::string host_path;
  ASSERT_EQ(ResolveDosPath(dir_ + "/PCB/gen/NEWS", &host_path), 0);
  EXPECT_EQ(host_path, dir_ + "/pcb/GEN/news");
}

TEST_F(DosFileTest, RelativeNamesStayRelative) {
  MakeFile("pcb/GEN/news");
  const fs::path previous = fs::current_path();
  fs::current_path(fs::path(dir_) / "pcb");
  std::string gen, missing, not_a_drive;
  const int gen_error = ResolveDosPath("gen\\NEWS    ", &gen);
  const int missing_error = ResolveDosPath("NEW.CFG", &missing);
  const int not_a_drive_error = ResolveDosPath("1:X", &not_a_drive);
  fs::current_path(previous);
  EXPECT_EQ(gen_error, 0);
  EXPECT_EQ(gen, "GEN/news");
  EXPECT_EQ(missing_error, 0);
  EXPECT_EQ(missing, "NEW.CFG");
  EXPECT_EQ(not_a_drive_error, 0);
  EXPECT_EQ(not_a_drive, "1:X");
}

TEST_F(DosFileTest, UnmappedDriveIsPathNotFound) {
  ::unsetenv("TOVRIN_DRIVE_Q");
  ::setenv("TOVRIN_DRIVE_C", "", 1);
  std::string host_path;
  EXPECT_EQ(ResolveDosPath("Q:\\PCB\\CALLER", &host_path), kPathNotFound);
  EXPECT_EQ(ResolveDosPath("C:\\PCB\\CALLER", &host_path), kPathNotFound);
  DosFile file;
  EXPECT_EQ(file.Open("q:CALLER", kOpenReadWriteDenyNone), kPathNotFound);
  EXPECT_EQ(file.Create("Q:\\NEWS"), kPathNotFound);
  ReplacementFile replacement;
  EXPECT_EQ(replacement.Begin("Q:\\TOVRIN.CFG"), kPathNotFound);
}

TEST(DosErrorTest, OneTableForEveryErrno) {
  struct Case {
    int error_number;
    int dos_error;
  };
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
  MakeFile("pcb/GEN/news", "0123456789");
  ::setenv("TOVRIN_DRIVE_C", dir_.c_str(), 1);
  DosFile file;
  EXPECT_EQ(file.Open("C:\\PCB\\GEN\\MISSING", kOpenReadWriteDenyNone), kFileNotFound);
  EXPECT_EQ(file.Open("C:\\PCB\\NODIR\\NEWS", kOpenReadWriteDenyNone), kPathNotFound);
  EXPECT_EQ(file.Open("C:\\PCB\\GEN\\NEWS\\X", kOpenReadOnly), kPathNotFound);
  EXPECT_EQ(file.Open("C:\\PCB\\GEN", kOpenReadOnly), kAccessDenied);
  EXPECT_EQ(file.Open("C:\\PCB\\GEN", kOpenReadWriteDenyNone), kAccessDenied);
  EXPECT_FALSE(file.is_open());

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
  EXPECT_EQ(file.ReadAt(8, bytes, 5, &moved), 0);
  EXPECT_EQ(std::string(bytes, moved), "89");
  EXPECT_EQ(file.ReadAt(20, bytes, 5, &moved), 0);
  EXPECT_EQ(moved, 0u);
  EXPECT_EQ(file.Read(bytes, 2, &moved), 0);
  EXPECT_EQ(std::string(bytes, moved), "01");
  // Read and write access: the write lands at the file position.
  EXPECT_EQ(file.Write("ab", 2, &moved), 0);
  EXPECT_EQ(moved, 2u);
  EXPECT_EQ(file.Read(bytes, sizeof bytes, &moved), 0);
  EXPECT_EQ(std::string(bytes, moved), "456789");
  EXPECT_EQ(file.Read(bytes, sizeof bytes, &moved), 0);
  EXPECT_EQ(moved, 0u);
  EXPECT_EQ(file.Close(), 0);
  EXPECT_EQ(ReadFile(dir_ + "/pcb/GEN/news"), "01ab456789");

  ASSERT_EQ(file.Open("c:\\pcb\\gen\\news", kOpenReadOnly), 0);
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

TEST_F(DosFileTest, CreateEmptiesTheMatchingFileOrMakesOneAsWritten) {
  MakeFile("GEN/news", "old banner");
  MakeFile("GEN/SUB/keep");
  ::setenv("TOVRIN_DRIVE_C", dir_.c_str(), 1);
  DosFile file;
  std::size_t moved = 0;
  ASSERT_EQ(file.Create("C:\\gen\\NEWS"), 0);
  EXPECT_TRUE(::fcntl(file.fd(), F_GETFD) & FD_CLOEXEC);
  EXPECT_EQ(file.Write("new", 3, &moved), 0);
  EXPECT_EQ(file.Close(), 0);
  EXPECT_EQ(ReadFile(dir_ + "/GEN/news"), "new");

  ASSERT_EQ(file.Create("C:\\GEN\\Fresh.Tmp"), 0);
  EXPECT_EQ(file.Close(), 0);
  EXPECT_EQ(Entries("GEN"), (std::vector<std::string>{"Fresh.Tmp", "SUB", "news"}));
  struct stat status;
  ASSERT_EQ(::stat((dir_ + "/GEN/Fresh.Tmp").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0666 & ~CurrentUmask());

  EXPECT_EQ(file.Create("C:\\GEN\\NODIR\\NEWS"), kPathNotFound);
  EXPECT_EQ(file.Create("C:\\GEN\\SUB"), kAccessDenied);
  EXPECT_EQ(ReadFile(dir_ + "/GEN/SUB/keep"), "");
}

TEST_F(DosFileTest, FullDiskIsAShortWrite) {
  DosFile file;
  std::size_t moved = 99;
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
  small.rlim_cur = 5;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  std::size_t moved = 0;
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

TEST_F(DosFileTest, ReplacementReplacesTheMatchingFileWhole) {
  MakeFile("GEN/news", std::string(5000, 'o'));
  ::chmod((dir_ + "/GEN/news").c_str(), 0640);
  ::setenv("TOVRIN_DRIVE_C", dir_.c_str(), 1);
  ReplacementFile replacement;
  ASSERT_EQ(replacement.Begin("C:\\GEN\\NEWS    "), 0);
  EXPECT_EQ(replacement.target_path(), dir_ + "/GEN/news");
  EXPECT_EQ(fs::path(replacement.temporary_path()).parent_path(), fs::path(dir_ + "/GEN"));
  std::size_t moved = 0;
  EXPECT_EQ(replacement.Write("new", 3, &moved), 0);
  EXPECT_EQ(moved, 3u);
  EXPECT_EQ(ReadFile(dir_ + "/GEN/news"), std::string(5000, 'o'));  // untouched until commit
  ASSERT_EQ(replacement.Commit(), 0);
  EXPECT_EQ(ReadFile(dir_ + "/GEN/news"), "new");
  EXPECT_EQ(Entries("GEN"), std::vector<std::string>{"news"});
  struct stat status;
  ASSERT_EQ(::stat((dir_ + "/GEN/news").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640u);
}

TEST_F(DosFileTest, ReplacementOfANewFileGetsOrdinaryPermissions) {
  ReplacementFile replacement;
  ASSERT_EQ(replacement.Begin(dir_ + "/TOVRIN.CFG"), 0);
  std::size_t moved = 0;
  EXPECT_EQ(replacement.Write("line\r\n", 6, &moved), 0);
  ASSERT_EQ(replacement.Commit(), 0);
  EXPECT_EQ(ReadFile(dir_ + "/TOVRIN.CFG"), "line\r\n");
  EXPECT_EQ(Entries(""), std::vector<std::string>{"TOVRIN.CFG"});
  struct stat status;
  ASSERT_EQ(::stat((dir_ + "/TOVRIN.CFG").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0666 & ~CurrentUmask());
}

TEST_F(DosFileTest, UncommittedReplacementLeavesTheTargetAndNoTemporaryFile) {
  MakeFile("GEN/news", "old");
  const std::string target = dir_ + "/GEN/NEWS";
  {
    ReplacementFile replacement;
    ASSERT_EQ(replacement.Begin(target), 0);
    std::size_t moved = 0;
    EXPECT_EQ(replacement.Write("new", 3, &moved), 0);
    EXPECT_EQ(Entries("GEN").size(), 2u);
    replacement.Abandon();
    EXPECT_EQ(Entries("GEN"), std::vector<std::string>{"news"});
    EXPECT_EQ(replacement.Commit(), kInvalidHandle);
    // Begun again, then dropped by the destructor.
    ASSERT_EQ(replacement.Begin(target), 0);
    EXPECT_EQ(replacement.Write("new", 3, &moved), 0);
  }
  EXPECT_EQ(Entries("GEN"), std::vector<std::string>{"news"});
  EXPECT_EQ(ReadFile(dir_ + "/GEN/news"), "old");
}

TEST_F(DosFileTest, UnfinishedReplacementsAreRemovedOnRequest) {
  MakeFile("GEN/10", "old");
  ReplacementFile first, second;
  ASSERT_EQ(first.Begin(dir_ + "/GEN/10"), 0);
  ASSERT_EQ(second.Begin(dir_ + "/GEN/20"), 0);
  EXPECT_EQ(Entries("GEN").size(), 3u);
  // What a SIGTERM handler does before the program goes.
  RemoveUnfinishedReplacements();
  EXPECT_EQ(Entries("GEN"), std::vector<std::string>{"10"});
  EXPECT_EQ(ReadFile(dir_ + "/GEN/10"), "old");
  // A replacement begun afterwards is registered again, also when the ones
  // removed give up their places after it.
  ReplacementFile third;
  ASSERT_EQ(third.Begin(dir_ + "/GEN/10"), 0);
  first.Abandon();
  second.Abandon();
  RemoveUnfinishedReplacements();
  EXPECT_EQ(Entries("GEN"), std::vector<std::string>{"10"});
  // A committed one is no longer the handler's.
  ReplacementFile fourth;
  ASSERT_EQ(fourth.Begin(dir_ + "/GEN/10"), 0);
  std::size_t moved = 0;
  ASSERT_EQ(fourth.Write("new", 3, &moved), 0);
  ASSERT_EQ(fourth.Commit(), 0);
  RemoveUnfinishedReplacements();
  EXPECT_EQ(ReadFile(dir_ + "/GEN/10"), "new");
}

TEST_F(DosFileTest, NameEndsAtItsFirstNul) {
  MakeFile("GEN/NEWS", "x");
  std::string host;
  ASSERT_EQ(ResolveDosPath(dir_ + "/GEN/NEWS" + std::string(1, '\0') + "MORE", &host), 0);
  EXPECT_EQ(host, dir_ + "/GEN/NEWS");
}

TEST_F(DosFileTest, ReplacementFailsAsCreatingTheTargetWould) {
  MakeFile("GEN/SUB/keep");
  ReplacementFile replacement;
  EXPECT_EQ(replacement.Begin(dir_ + "/NODIR/NEWS"), kPathNotFound);
  EXPECT_EQ(replacement.Begin(dir_ + "/GEN/SUB/keep/NEWS"), kPathNotFound);
  EXPECT_EQ(replacement.Begin(dir_ + "/GEN/SUB"), kAccessDenied);
  EXPECT_EQ(Entries("GEN"), std::vector<std::string>{"SUB"});
}

TEST_F(DosFileTest, ReadOnlyTargetIsAccessDenied) {
  MakeFile("GEN/news", "old");
  const std::string path = dir_ + "/GEN/news";
  ::chmod(path.c_str(), 0444);
  // Root writes to any file whatever its permission bits; only an immutable
  // file refuses it.
  const bool root = ::geteuid() == 0;
  if (root) {
    const std::string chattr = "chattr +i '" + path + "' 2>/dev/null";
    if (std::system(chattr.c_str()) != 0) {
      GTEST_SKIP() << "running as root, and chattr +i does not work here: no file refuses root";
    }
  }
  ReplacementFile replacement;
  const int error = replacement.Begin(dir_ + "/GEN/NEWS");
  if (root) std::system(("chattr -i '" + path + "'").c_str());
  EXPECT_EQ(error, kAccessDenied);
  EXPECT_EQ(Entries("GEN"), std::vector<std::string>{"news"});
  EXPECT_EQ(ReadFile(path), "old");
}

}  // namespace
}  // namespace tovrin
