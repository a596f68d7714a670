#include "runtime/temporary_files_posix.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/file_fixture_test.h"

namespace tovrin::temporary_files {
namespace {

namespace fs = std::filesystem;

// Whether `name` (an entry of a directory, no slashes) has the shape of a
// temporary's name for some target: what TemporaryName makes of some base
// and number.
bool IsTemporaryName(std::string_view name) {
  constexpr std::size_t kNumberLength = 6;
  const std::size_t tail = kTemporaryMark.size() + kNumberLength;
  if (name.size() <= tail + 1 || name[0] != '.') return false;
  const std::string_view end = name.substr(name.size() - tail);
  if (end.substr(0, kTemporaryMark.size()) != kTemporaryMark) return false;
  const std::string_view number = end.substr(kTemporaryMark.size());
  return number.substr(0, kNumberLength - 1) == "00000" && number.back() >= '0' &&
         number.back() < '0' + kNamesPerTarget;
}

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
  // Whether a lock on `path` cannot be had: some open file holds it.
  static bool LockedByAnother(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return locked;
  }
  void Backdate(const std::string& name, long age) {
    const timespec then[2] = {{std::time(nullptr) - age, 0}, {std::time(nullptr) - age, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, Path(name).c_str(), then, AT_SYMLINK_NOFOLLOW), 0);
  }
};

// A sweep removes a temporary of the target only when every sign says a
// dead run left it: a regular file, one link, the runner's, no lock on it.
// Whatever fails one test stays, and a name of another shape is never even
// looked at. Its age counts only where locks are not shared between
// machines: there a free lock may be another machine's live run, and only
// a file last written ten minutes ago goes. NameAvailable follows the same
// rule: with the one name taken, a name is to be had exactly when the
// sweep would free it.
TEST_F(TemporaryFilesTest, OnlyDeadRunsTemporariesOfTheTargetAreSwept) {
  struct Case {
    const char* what;
    std::function<std::string()> place;  // returns the entry's name
    bool swept;                          // where locks are shared (here)
    bool swept_unshared;                 // where they are not
  };
  int holder = -1;
  const Case kCases[] = {
      {"first name, old", [&] { return Leftover(".10.tovrin-000000"), ".10.tovrin-000000"; }, true,
       true},
      {"last name, old", [&] { return Leftover(".10.tovrin-000007"), ".10.tovrin-000007"; }, true,
       true},
      {"written now", [&] { return Leftover(".10.tovrin-000000", 0), ".10.tovrin-000000"; }, true,
       false},
      {"written nine minutes ago",
       [&] { return Leftover(".10.tovrin-000001", 9 * 60), ".10.tovrin-000001"; }, true, false},
      {"two links",
       [&] {
         Leftover(".10.tovrin-000002");
         EXPECT_EQ(::link(Path(".10.tovrin-000002").c_str(), Path("KEEP").c_str()), 0);
         return ".10.tovrin-000002";
       },
       false, false},
      {"locked by a live run, old",
       [&] {
         Leftover(".10.tovrin-000003");
         holder = ::open(Path(".10.tovrin-000003").c_str(), O_RDONLY | O_CLOEXEC);
         EXPECT_EQ(::flock(holder, LOCK_EX), 0);
         return ".10.tovrin-000003";
       },
       false, false},
      {"locked by a live run, written now",
       [&] {
         Leftover(".10.tovrin-000003", 0);
         holder = ::open(Path(".10.tovrin-000003").c_str(), O_RDONLY | O_CLOEXEC);
         EXPECT_EQ(::flock(holder, LOCK_EX), 0);
         return ".10.tovrin-000003";
       },
       false, false},
      {"another target's", [&] { return Leftover(".20.tovrin-000000"), ".20.tovrin-000000"; },
       false, false},
      {"ninth name", [&] { return Leftover(".10.tovrin-000008"), ".10.tovrin-000008"; }, false,
       false},
      {"an old random name", [&] { return Leftover(".10.tovrin-AbC123"), ".10.tovrin-AbC123"; },
       false, false},
      {"a symbolic link",
       [&] {
         Leftover("TARGET");
         EXPECT_EQ(::symlink("TARGET", Path(".10.tovrin-000004").c_str()), 0);
         Backdate(".10.tovrin-000004", kDeadAfterSeconds + 60);
         return ".10.tovrin-000004";
       },
       false, false},
      {"a directory",
       [&] {
         fs::create_directory(Path(".10.tovrin-000005"));
         Backdate(".10.tovrin-000005", kDeadAfterSeconds + 60);
         return ".10.tovrin-000005";
       },
       false, false},
  };
  for (const LockSharing sharing : {LockSharing::kAsTheFileSystemSays, LockSharing::kNotShared}) {
    for (const Case& c : kCases) {
      const bool swept = sharing == LockSharing::kNotShared ? c.swept_unshared : c.swept;
      SCOPED_TRACE(std::string(c.what) +
                   (sharing == LockSharing::kNotShared ? ", locks not shared" : ""));
      for (const std::string& entry : Entries("")) fs::remove_all(Path(entry));
      const std::string name = c.place();
      // The other seven names held by live runs: only this one can be had.
      std::vector<int> held;
      for (int number = 0; number < kNamesPerTarget; ++number) {
        const std::string other = TemporaryName("10", number);
        if (other == name) continue;
        MakeFile(other);
        held.push_back(::open(Path(other).c_str(), O_RDONLY | O_CLOEXEC));
        EXPECT_EQ(::flock(held.back(), LOCK_EX), 0);
      }
      const bool is_ours = IsTemporaryName(name) && name.starts_with(".10.");
      if (is_ours) {
        EXPECT_EQ(NameAvailable(dir_, "10", ::geteuid(), sharing), swept);
        EXPECT_TRUE(fs::exists(fs::symlink_status(Path(name)))) << "looking changed nothing";
      }
      EXPECT_EQ(SweepDead(dir_, "10", ::geteuid(), sharing), swept ? 1 : 0);
      EXPECT_EQ(fs::exists(fs::symlink_status(Path(name))), !swept);
      if (is_ours && swept) {
        EXPECT_TRUE(NameAvailable(dir_, "10", ::geteuid(), sharing));
      }
      for (const int fd : held) ::close(fd);
      if (holder >= 0) ::close(holder), holder = -1;
    }
  }
}

// A file system passes locks between machines unless it is a network or
// cluster one, or FUSE, behind which a network one may be.
TEST(LockSharingTest, OnlyLocalFileSystemsAreTrustedWithLocks) {
  struct Case {
    const char* what;
    unsigned long type;
    bool shared;
  };
  const Case kCases[] = {
      {"ext4", 0xEF53, true},      {"tmpfs", 0x01021994, true},   {"btrfs", 0x9123683E, true},
      {"xfs", 0x58465342, true},   {"vfat", 0x4D44, true},        {"NFS", 0x6969, false},
      {"CIFS", 0xFF534D42, false}, {"SMB2", 0xFE534D42, false},   {"SMB", 0x517B, false},
      {"FUSE", 0x65735546, false}, {"9P", 0x01021997, false},     {"Ceph", 0x00C36400, false},
      {"AFS", 0x5346414F, false},  {"Lustre", 0x0BD00BD0, false}, {"GFS2", 0x01161970, false},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(LocksSharedOn(static_cast<long>(c.type)), c.shared) << c.what;
    // A 32-bit f_type holds the larger magic numbers as negative values.
    EXPECT_EQ(LocksSharedOn(static_cast<long>(static_cast<std::int32_t>(c.type))), c.shared)
        << c.what;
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

// A new temporary takes the lowest name that is free, or that a dead run
// left, named from birth or named later; with all eight held by live runs
// there is none, and the caller hears so.
TEST_F(TemporaryFilesTest, NewTemporariesTakeTheLowestFreeOrDeadOfEightNames) {
  std::vector<int> live;
  const auto hold = [&](const std::string& name) {
    if (!fs::exists(Path(name))) MakeFile(name);
    live.push_back(::open(Path(name).c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_EQ(::flock(live.back(), LOCK_EX), 0);
  };
  hold(".10.tovrin-000000");
  MakeFile(".10.tovrin-000001", "a dead run's");  // unlocked: taken over
  hold(".10.tovrin-000002");
  std::string named, later;
  int fd = -1, unnamed = -1;
  ASSERT_EQ(CreateNamed(dir_, "10", 0600, ::geteuid(), &named, &fd), 0);
  EXPECT_EQ(named, Path(".10.tovrin-000001"));
  EXPECT_EQ(ReadFile(named), "") << "a new file, not the dead run's";
  EXPECT_TRUE(StillNames(fd, named));
  EXPECT_TRUE(LockedByAnother(named)) << "the new file is locked";
  if (CreateUnnamed(dir_, 0600, &unnamed) == 0) {
    MakeFile(".10.tovrin-000003", "a dead run's");
    ASSERT_EQ(Name(unnamed, dir_, "10", ::geteuid(), &later), 0);
    EXPECT_EQ(later, Path(".10.tovrin-000003"));
    EXPECT_TRUE(StillNames(unnamed, later));
  }
  for (int number = 0; number < kNamesPerTarget; ++number) {
    if (!fs::exists(Path(TemporaryName("10", number)))) hold(TemporaryName("10", number));
  }
  EXPECT_FALSE(NameAvailable(dir_, "10", ::geteuid()));
  int none = -1;
  std::string nothing = "x";
  EXPECT_EQ(CreateNamed(dir_, "10", 0600, ::geteuid(), &nothing, &none), EEXIST);
  EXPECT_EQ(none, -1);
  EXPECT_EQ(nothing, "");
  // Another file under the name is no longer this one.
  ASSERT_EQ(::unlink(named.c_str()), 0);
  MakeFile(".10.tovrin-000001");
  EXPECT_FALSE(StillNames(fd, named));
  ::close(fd);
  if (unnamed >= 0) ::close(unnamed);
  for (const int held : live) ::close(held);
}

// A named temporary is locked from its birth: a sweep in another process
// that finds it old never takes it while its run lives.
TEST_F(TemporaryFilesTest, ALiveRunsTemporaryIsLockedAgainstSweeps) {
  std::string path;
  int fd = -1;
  ASSERT_EQ(CreateNamed(dir_, "10", 0600, ::geteuid(), &path, &fd), 0);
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
