#include "runtime/temporary_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "runtime/file_test_fixture.h"

namespace tovrin::temporary_files {
namespace {

namespace fs = std::filesystem;

TEST(TemporaryNameTest, OnlyTheNamesOfTemporaryFilesCount) {
  EXPECT_EQ(TemporaryName("10", 0), ".10.tovrin-000000");
  EXPECT_EQ(TemporaryName("TOVRIN.CFG", 7), ".TOVRIN.CFG.tovrin-000007");
  struct Case {
    const char* name;
    bool temporary;
  };
  const Case kCases[] = {
      {".10.tovrin-000000", true},
      {".TOVRIN.CFG.tovrin-000007", true},
      {".a b.tovrin-000003", true},
      {".10.tovrin-000008", false},  // only eight per target
      {".10.tovrin-000010", false},
      {".10.tovrin-AbC123", false},  // the random names of earlier versions
      {"..tovrin-000000", false},    // no target
      {".tovrin-000000", false},
      {"10.tovrin-000000", false},
      {".10.tovrin-00000", false},
      {".10.tovrin-0000000", false},
      {".10.TOVRIN-000000", false},
      {".10.tovrin_000000", false},
      {"10", false},
      {"", false},
  };
  for (const Case& c : kCases) EXPECT_EQ(IsTemporaryName(c.name), c.temporary) << c.name;
}

class TemporaryFilesTest : public TemporaryDirectoryTest {
 protected:
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  // A file as a dead run leaves it, last written `age` seconds ago.
  std::string Leftover(const std::string& name, long age = kDeadAfterSeconds + 60) {
    MakeFile(name, "left\r\n");
    Backdate(name, age);
    return Path(name);
  }
  void Backdate(const std::string& name, long age) {
    const timespec then[2] = {{std::time(nullptr) - age, 0}, {std::time(nullptr) - age, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, Path(name).c_str(), then, AT_SYMLINK_NOFOLLOW), 0);
  }
};

// A sweep removes a temporary of the target only when every sign says a
// dead run left it: a regular file, one link, the runner's, no lock on it,
// last written at least ten minutes ago. Whatever fails one test stays,
// and a name of another shape is never even looked at.
TEST_F(TemporaryFilesTest, OnlyDeadRunsTemporariesOfTheTargetAreSwept) {
  struct Case {
    const char* what;
    std::function<std::string()> place;  // returns the entry's name
    bool swept;
  };
  int holder = -1;
  const Case kCases[] = {
      {"first name, old", [&] { return Leftover(".10.tovrin-000000"), ".10.tovrin-000000"; }, true},
      {"last name, old", [&] { return Leftover(".10.tovrin-000007"), ".10.tovrin-000007"; }, true},
      {"written now", [&] { return Leftover(".10.tovrin-000000", 0), ".10.tovrin-000000"; }, false},
      {"written nine minutes ago",
       [&] { return Leftover(".10.tovrin-000001", 9 * 60), ".10.tovrin-000001"; }, false},
      {"two links",
       [&] {
         Leftover(".10.tovrin-000002");
         EXPECT_EQ(::link(Path(".10.tovrin-000002").c_str(), Path("KEEP").c_str()), 0);
         return ".10.tovrin-000002";
       },
       false},
      {"locked by a live run",
       [&] {
         Leftover(".10.tovrin-000003");
         holder = ::open(Path(".10.tovrin-000003").c_str(), O_RDONLY | O_CLOEXEC);
         EXPECT_EQ(::flock(holder, LOCK_EX), 0);
         return ".10.tovrin-000003";
       },
       false},
      {"another target's", [&] { return Leftover(".20.tovrin-000000"), ".20.tovrin-000000"; },
       false},
      {"ninth name", [&] { return Leftover(".10.tovrin-000008"), ".10.tovrin-000008"; }, false},
      {"an old random name", [&] { return Leftover(".10.tovrin-AbC123"), ".10.tovrin-AbC123"; },
       false},
      {"a symbolic link",
       [&] {
         Leftover("TARGET");
         EXPECT_EQ(::symlink("TARGET", Path(".10.tovrin-000004").c_str()), 0);
         Backdate(".10.tovrin-000004", kDeadAfterSeconds + 60);
         return ".10.tovrin-000004";
       },
       false},
      {"a directory",
       [&] {
         fs::create_directory(Path(".10.tovrin-000005"));
         Backdate(".10.tovrin-000005", kDeadAfterSeconds + 60);
         return ".10.tovrin-000005";
       },
       false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    for (const std::string& entry : Entries("")) fs::remove_all(Path(entry));
    const std::string name = c.place();
    EXPECT_EQ(SweepDead(dir_, "10", ::geteuid()), c.swept ? 1 : 0);
    EXPECT_EQ(fs::exists(fs::symlink_status(Path(name))), !c.swept);
    if (holder >= 0) ::close(holder), holder = -1;
  }
}

// Another user's dead temporary stays, unless the runner is root and that
// user owns the target: root gives its new files to the old files' owner.
TEST_F(TemporaryFilesTest, AnotherUsersTemporaryStaysUnlessItIsTheTargetOwnersForRoot) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
  const std::string path = Leftover(".10.tovrin-000000");
  ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
  EXPECT_EQ(SweepDead(dir_, "10", ::geteuid()), 0);
  EXPECT_TRUE(fs::exists(path));
  EXPECT_EQ(SweepDead(dir_, "10", 65534), 1);
  EXPECT_FALSE(fs::exists(path));
}

// A new temporary takes the lowest name that is free, named from birth or
// named later; with all eight taken there is none, and the caller hears so.
TEST_F(TemporaryFilesTest, NewTemporariesTakeTheLowestFreeOfEightNames) {
  for (const char* taken : {".10.tovrin-000000", ".10.tovrin-000002"}) MakeFile(taken);
  std::string named, later;
  int fd = -1, unnamed = -1;
  ASSERT_EQ(CreateNamed(dir_, "10", 0600, &named, &fd), 0);
  EXPECT_EQ(named, Path(".10.tovrin-000001"));
  EXPECT_TRUE(StillNames(fd, named));
  if (CreateUnnamed(dir_, 0600, &unnamed) == 0) {
    ASSERT_EQ(Name(unnamed, dir_, "10", &later), 0);
    EXPECT_EQ(later, Path(".10.tovrin-000003"));
    EXPECT_TRUE(StillNames(unnamed, later));
    ::close(unnamed);
  }
  for (int number = 0; number < kNamesPerTarget; ++number) {
    if (!fs::exists(Path(TemporaryName("10", number)))) MakeFile(TemporaryName("10", number));
  }
  int none = -1;
  std::string nothing = "x";
  EXPECT_EQ(CreateNamed(dir_, "10", 0600, &nothing, &none), EEXIST);
  EXPECT_EQ(none, -1);
  EXPECT_EQ(nothing, "");
  // Another file under the name is no longer this one.
  ASSERT_EQ(::unlink(named.c_str()), 0);
  MakeFile(".10.tovrin-000001");
  EXPECT_FALSE(StillNames(fd, named));
  ::close(fd);
}

// A named temporary is locked from its birth: a sweep in another process
// that finds it old never takes it while its run lives.
TEST_F(TemporaryFilesTest, ALiveRunsTemporaryIsLockedAgainstSweeps) {
  std::string path;
  int fd = -1;
  ASSERT_EQ(CreateNamed(dir_, "10", 0600, &path, &fd), 0);
  Backdate(".10.tovrin-000000", kDeadAfterSeconds + 60);
  const pid_t sweeper = ::fork();
  if (sweeper == 0) ::_exit(SweepDead(dir_, "10", ::geteuid()));
  int status = 0;
  ASSERT_EQ(::waitpid(sweeper, &status, 0), sweeper);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(fs::exists(path));
  ::close(fd);  // the run ends: its lock goes with it
  EXPECT_EQ(SweepDead(dir_, "10", ::geteuid()), 1);
}

}  // namespace
}  // namespace tovrin::temporary_files
