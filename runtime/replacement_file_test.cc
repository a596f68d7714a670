/*
 * Runs ReplacementFile against real files in a temporary directory and checks the return codes as
 * well as the files left there. A replacement goes through Begin, Write and Commit, or ends early
 * through Abandon or the destructor. Until then its temporary file lies beside the target, so the
 * listings of GEN count it. RemoveUnfinishedReplacements takes no object: it reaches the
 * replacements under way through a registry they share.
 */
#include "runtime/replacement_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/file_test_fixture.h"
#include "runtime/run_error.h"

namespace tovrin {
namespace {

namespace fs = std::filesystem;

class ReplacementFileTest : public TemporaryDirectoryTest {};

TEST_F(ReplacementFileTest, UnmappedDriveIsPathNotFound) {
  ::unsetenv("TOVRIN_DRIVE_Q");
  ReplacementFile replacement;
  EXPECT_EQ(replacement.Begin("Q:\\TOVRIN.CFG"), kPathNotFound);
}

TEST_F(ReplacementFileTest, ReplacementReplacesTheMatchingFileWhole) {
  // 5000 old bytes against 3 new ones: content written over the old file without cutting it would
  // leave 4997 of them behind "new".
  MakeFile("GEN/news", std::string(5000, 'o'));
  ::chmod((dir_ + "/GEN/news").c_str(), 0640);
  ::setenv("TOVRIN_DRIVE_C", dir_.c_str(), 1);
  ReplacementFile replacement;
  // The name differs from the file in case and ends in four blanks, yet has to find the existing
  // "news" and keep that spelling.
  ASSERT_EQ(replacement.Begin("C:\\GEN\\NEWS    "), 0);
  EXPECT_EQ(replacement.target_path(), dir_ + "/GEN/news");
  // A rename cannot cross file systems, so the temporary file has to be in the target's own
  // directory.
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
  // The old file's mode carries over. With a umask of 022 a fresh file would get 0644, not 0640.
  EXPECT_EQ(status.st_mode & 07777, 0640u);
}

TEST_F(ReplacementFileTest, ReplacementOfANewFileGetsOrdinaryPermissions) {
  ReplacementFile replacement;
  ASSERT_EQ(replacement.Begin(dir_ + "/TOVRIN.CFG"), 0);
  std::size_t moved = 0;
  EXPECT_EQ(replacement.Write("line\r\n", 6, &moved), 0);
  ASSERT_EQ(replacement.Commit(), 0);
  EXPECT_EQ(ReadFile(dir_ + "/TOVRIN.CFG"), "line\r\n");
  EXPECT_EQ(Entries(""), std::vector<std::string>{"TOVRIN.CFG"});
  struct stat status;
  ASSERT_EQ(::stat((dir_ + "/TOVRIN.CFG").c_str(), &status), 0);
  // With a umask of 022 this is 0644; a temporary file's private mode, such as 0600, must not
  // reach the target.
  EXPECT_EQ(status.st_mode & 07777, 0666 & ~CurrentUmask());
}

TEST_F(ReplacementFileTest, UncommittedReplacementLeavesTheTargetAndNoTemporaryFile) {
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
    // Abandon leaves nothing open to commit, but the object can still begin again.
    EXPECT_EQ(replacement.Commit(), kInvalidHandle);
    // Begun again, then dropped by the destructor.
    ASSERT_EQ(replacement.Begin(target), 0);
    EXPECT_EQ(replacement.Write("new", 3, &moved), 0);
  }
  EXPECT_EQ(Entries("GEN"), std::vector<std::string>{"news"});
  EXPECT_EQ(ReadFile(dir_ + "/GEN/news"), "old");
}

TEST_F(ReplacementFileTest, UnfinishedReplacementsAreRemovedOnRequest) {
  MakeFile("GEN/10", "old");
  ReplacementFile first, second;
  ASSERT_EQ(first.Begin(dir_ + "/GEN/10"), 0);
  ASSERT_EQ(second.Begin(dir_ + "/GEN/20"), 0);
  // The file "10" and two temporary files; "20" does not exist before a commit.
  EXPECT_EQ(Entries("GEN").size(), 3u);
  // What a SIGTERM handler does before the program goes.
  RemoveUnfinishedReplacements();
  EXPECT_EQ(Entries("GEN"), std::vector<std::string>{"10"});
  EXPECT_EQ(ReadFile(dir_ + "/GEN/10"), "old");
  // A replacement begun afterwards is registered again, also when the ones
  // removed give up their places after it.
  ReplacementFile third;
  ASSERT_EQ(third.Begin(dir_ + "/GEN/10"), 0);
  // If this late release emptied a place that third now holds, the next removal would miss third's
  // temporary file.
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

TEST_F(ReplacementFileTest, ReplacementFailsAsCreatingTheTargetWould) {
  MakeFile("GEN/SUB/keep");
  ReplacementFile replacement;
  EXPECT_EQ(replacement.Begin(dir_ + "/NODIR/NEWS"), kPathNotFound);
  // Here "keep" is a file, so it cannot serve as a directory on the path.
  EXPECT_EQ(replacement.Begin(dir_ + "/GEN/SUB/keep/NEWS"), kPathNotFound);
  EXPECT_EQ(replacement.Begin(dir_ + "/GEN/SUB"), kAccessDenied);
  EXPECT_EQ(Entries("GEN"), std::vector<std::string>{"SUB"});
}

TEST_F(ReplacementFileTest, ReadOnlyTargetIsAccessDenied) {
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
  // A POSIX rename asks only for write permission on the directory, so the target's own refusal
  // has to be noticed here.
  const int error = replacement.Begin(dir_ + "/GEN/NEWS");
  // The flag comes off before the checks, since not even root can delete an immutable file when
  // the directory is cleared.
  if (root) std::system(("chattr -i '" + path + "'").c_str());
  EXPECT_EQ(error, kAccessDenied);
  EXPECT_EQ(Entries("GEN"), std::vector<std::string>{"news"});
  EXPECT_EQ(ReadFile(path), "old");
}

}  // namespace
}  // namespace tovrin
