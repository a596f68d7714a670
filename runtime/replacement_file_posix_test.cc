#include "runtime/replacement_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/file_fixture_test.h"
#include "runtime/replacement_file_fixture_test.h"
#include "runtime/run_error.h"
#include "runtime/temporary_files.h"

namespace tovrin {
namespace {

namespace fs = std::filesystem;

class ReplacementFileTest : public TemporaryDirectoryTest {};

// The cases that hold for both kinds of temporary file; a named one is seen
// in its directory while it is written, an unnamed one is not.
class ReplacementKindTest : public TemporaryDirectoryTest,
                            public ::testing::WithParamInterface<TemporaryKind> {
 protected:
  TemporaryKind kind() const { return GetParam(); }
  bool named() const { return kind() == TemporaryKind::kNamed; }
  // The entries of GEN while `writing` replacements are under way besides
  // the `files` already there.
  std::size_t Seen(std::size_t files, std::size_t writing) const {
    return files + (named() ? writing : 0);
  }
};

INSTANTIATE_TEST_SUITE_P(Kinds, ReplacementKindTest,
                         ::testing::Values(TemporaryKind::kUnnamedWherePossible,
                                           TemporaryKind::kNamed),
                         [](const auto& info) {
                           return info.param == TemporaryKind::kNamed ? "Named" : "Unnamed";
                         });

TEST_F(ReplacementFileTest, UnmappedDriveIsPathNotFound) {
  ::unsetenv("TOVRIN_DRIVE_Q");
  ReplacementFile replacement;
  EXPECT_EQ(replacement.Begin("Q:\\TOVRIN.CFG"), kPathNotFound);
}

TEST_P(ReplacementKindTest, ReplacementReplacesTheMatchingFileWhole) {
  MakeFile("GEN/news", std::string(5000, 'o'));
  ::chmod((dir_ + "/GEN/news").c_str(), 0640);
  ::setenv("TOVRIN_DRIVE_C", dir_.c_str(), 1);
  ReplacementFileOfKind replacement(kind());
  ASSERT_EQ(replacement.Begin("C:\\GEN\\NEWS    "), 0);
  EXPECT_EQ(replacement.target_path(), dir_ + "/GEN/news");
  if (named()) {
    EXPECT_EQ(fs::path(replacement.temporary_path()).parent_path(), fs::path(dir_ + "/GEN"));
  } else {
    EXPECT_EQ(replacement.temporary_path(), "");
  }
  EXPECT_EQ(Entries("GEN").size(), Seen(1, 1));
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

// The new file takes the target's place whichever way it gets there:
// renamed over an existing target, with a sync or without, or renamed to one
// gone since Begin. The old content leaves no file behind; with
// InPlace::kNever (TOVRIN.CFG's way) only a second name it had keeps it.
TEST_P(ReplacementKindTest, TheNewFileTakesTheTargetsPlaceAndTheOldContentGoes) {
  enum class Meanwhile { kNothing, kTargetRemoved, kTargetRewritten };
  const struct {
    const char* what;
    CommitSync sync;
    Meanwhile meanwhile;
  } kCases[] = {
      {"existing target", CommitSync::kNone, Meanwhile::kNothing},
      {"existing target, synced", CommitSync::kSyncToDisk, Meanwhile::kNothing},
      {"target removed before the commit", CommitSync::kNone, Meanwhile::kTargetRemoved},
      {"target written anew before the commit", CommitSync::kNone, Meanwhile::kTargetRewritten},
  };
  const std::string news = dir_ + "/GEN/news";
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir_ + "/GEN");
    MakeFile("GEN/news", "old");
    ASSERT_EQ(::link(news.c_str(), (dir_ + "/GEN/keep").c_str()), 0);
    ReplacementFileOfKind replacement(kind());
    ASSERT_EQ(replacement.Begin(news), 0);
    std::size_t moved = 0;
    ASSERT_EQ(replacement.Write("new", 3, &moved), 0);
    if (c.meanwhile == Meanwhile::kTargetRemoved) ::unlink(news.c_str());
    if (c.meanwhile == Meanwhile::kTargetRewritten) {
      ::unlink(news.c_str());
      MakeFile("GEN/news", "other");
    }
    ASSERT_EQ(replacement.Commit(c.sync), 0);
    EXPECT_EQ(ReadFile(news), "new");
    EXPECT_EQ(ReadFile(dir_ + "/GEN/keep"), "old");
    EXPECT_EQ(Entries("GEN"), (std::vector<std::string>{"keep", "news"}));
    struct stat status;
    ASSERT_EQ(::stat(news.c_str(), &status), 0);
    EXPECT_EQ(status.st_nlink, 1u);
  }
}

TEST_P(ReplacementKindTest, ReplacementOfANewFileGetsOrdinaryPermissions) {
  for (CommitSync sync : {CommitSync::kNone, CommitSync::kSyncToDisk}) {
    ::unlink((dir_ + "/TOVRIN.CFG").c_str());
    ReplacementFileOfKind replacement(kind());
    ASSERT_EQ(replacement.Begin(dir_ + "/TOVRIN.CFG"), 0);
    std::size_t moved = 0;
    EXPECT_EQ(replacement.Write("line\r\n", 6, &moved), 0);
    ASSERT_EQ(replacement.Commit(sync), 0);
    EXPECT_EQ(ReadFile(dir_ + "/TOVRIN.CFG"), "line\r\n");
    EXPECT_EQ(Entries(""), std::vector<std::string>{"TOVRIN.CFG"});
    struct stat status;
    ASSERT_EQ(::stat((dir_ + "/TOVRIN.CFG").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0666 & ~CurrentUmask());
  }
}

// A name that matches a file in another case replaces that file; a name that
// matches none makes a new file under the name as written.
TEST_P(ReplacementKindTest, ANewFileIsMadeUnderTheNameAsWritten) {
  MakeFile("GEN/news", "old banner");
  MakeFile("GEN/SUB/keep");
  ::setenv("TOVRIN_DRIVE_C", dir_.c_str(), 1);
  std::size_t moved = 0;
  {
    ReplacementFileOfKind replacement(kind());
    ASSERT_EQ(replacement.Begin("C:\\gen\\NEWS"), 0);
    EXPECT_EQ(replacement.Write("new", 3, &moved), 0);
    ASSERT_EQ(replacement.Commit(CommitSync::kNone), 0);
  }
  EXPECT_EQ(ReadFile(dir_ + "/GEN/news"), "new");
  {
    ReplacementFileOfKind replacement(kind());
    ASSERT_EQ(replacement.Begin("C:\\GEN\\Fresh.Tmp"), 0);
    ASSERT_EQ(replacement.Commit(CommitSync::kNone), 0);
  }
  EXPECT_EQ(Entries("GEN"), (std::vector<std::string>{"Fresh.Tmp", "SUB", "news"}));
  EXPECT_EQ(ReadFile(dir_ + "/GEN/Fresh.Tmp"), "");
  ReplacementFileOfKind replacement(kind());
  EXPECT_EQ(replacement.Begin("C:\\GEN\\NODIR\\NEWS"), kPathNotFound);
  EXPECT_EQ(replacement.Begin("C:\\GEN\\SUB"), kAccessDenied);
  EXPECT_EQ(ReadFile(dir_ + "/GEN/SUB/keep"), "");
}

TEST_P(ReplacementKindTest, UncommittedReplacementLeavesTheTargetAndNoTemporaryFile) {
  MakeFile("GEN/news", "old");
  const std::string target = dir_ + "/GEN/NEWS";
  {
    ReplacementFileOfKind replacement(kind());
    ASSERT_EQ(replacement.Begin(target), 0);
    std::size_t moved = 0;
    EXPECT_EQ(replacement.Write("new", 3, &moved), 0);
    EXPECT_EQ(Entries("GEN").size(), Seen(1, 1));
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

TEST_P(ReplacementKindTest, UnfinishedReplacementsAreRemovedOnRequest) {
  MakeFile("GEN/10", "old");
  ReplacementFileOfKind first(kind()), second(kind());
  ASSERT_EQ(first.Begin(dir_ + "/GEN/10"), 0);
  ASSERT_EQ(second.Begin(dir_ + "/GEN/20"), 0);
  EXPECT_EQ(Entries("GEN").size(), Seen(1, 2));
  // What a SIGTERM handler does before the program goes.
  RemoveUnfinishedReplacements();
  EXPECT_EQ(Entries("GEN"), std::vector<std::string>{"10"});
  EXPECT_EQ(ReadFile(dir_ + "/GEN/10"), "old");
  // A replacement begun afterwards is registered again, also when the ones
  // removed give up their places after it.
  ReplacementFileOfKind third(kind());
  ASSERT_EQ(third.Begin(dir_ + "/GEN/10"), 0);
  EXPECT_EQ(Entries("GEN").size(), Seen(1, 1));
  first.Abandon();
  second.Abandon();
  RemoveUnfinishedReplacements();
  EXPECT_EQ(Entries("GEN"), std::vector<std::string>{"10"});
  // A committed one is no longer the handler's.
  ReplacementFileOfKind fourth(kind());
  ASSERT_EQ(fourth.Begin(dir_ + "/GEN/10"), 0);
  std::size_t moved = 0;
  ASSERT_EQ(fourth.Write("new", 3, &moved), 0);
  ASSERT_EQ(fourth.Commit(), 0);
  RemoveUnfinishedReplacements();
  EXPECT_EQ(ReadFile(dir_ + "/GEN/10"), "new");
}

TEST_P(ReplacementKindTest, ReplacementFailsAsCreatingTheTargetWould) {
  MakeFile("GEN/SUB/keep");
  ReplacementFileOfKind replacement(kind());
  EXPECT_EQ(replacement.Begin(dir_ + "/NODIR/NEWS"), kPathNotFound);
  EXPECT_EQ(replacement.Begin(dir_ + "/GEN/SUB/keep/NEWS"), kPathNotFound);
  EXPECT_EQ(replacement.Begin(dir_ + "/GEN/SUB"), kAccessDenied);
  EXPECT_EQ(Entries("GEN"), std::vector<std::string>{"SUB"});
}

// Another run in a process of its own: it begins a replacement of `target`,
// writes, and then is killed, or waits for a word on `go` and commits.
pid_t OtherRun(TemporaryKind kind, const std::string& target, bool killed, int ready, int go) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  ReplacementFileOfKind replacement(kind);
  std::size_t moved = 0;
  if (replacement.Begin(target) != 0 || replacement.Write("theirs", 6, &moved) != 0) ::_exit(1);
  if (killed) ::raise(SIGKILL);
  char word = 0;
  if (::write(ready, "r", 1) != 1 || ::read(go, &word, 1) != 1) ::_exit(2);
  ::_exit(replacement.Commit() == 0 ? 0 : 3);
}

int ExitOf(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void Backdate(const std::string& path, long seconds) {
  const timespec then[2] = {{std::time(nullptr) - seconds, 0}, {std::time(nullptr) - seconds, 0}};
  ::utimensat(AT_FDCWD, path.c_str(), then, AT_SYMLINK_NOFOLLOW);
}

// A run removes what dead runs left for its target at once, whatever its
// age, and takes its name over; never what a live run holds, however old.
TEST_P(ReplacementKindTest, ARunRemovesTheOldTemporaryFilesOfDeadRunsAndNoLiveOnes) {
  MakeFile("GEN/10", "old");
  MakeFile("GEN/20", "old");
  // Names that only look like a temporary's, and a directory named like one.
  MakeFile("GEN/.10.tovrin-ABCDEF");
  MakeFile("GEN/10.tovrin-000000");
  MakeFile("GEN/.20.tovrin-000007/keep");
  const std::vector<std::string> others = {".10.tovrin-ABCDEF", ".20.tovrin-000007", "10",
                                           "10.tovrin-000000", "20"};

  // Alive and writing, with a named file.
  int ready[2], go[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(go), 0);
  const pid_t live = OtherRun(TemporaryKind::kNamed, dir_ + "/GEN/20", false, ready[1], go[0]);
  char word = 0;
  ASSERT_EQ(::read(ready[0], &word, 1), 1);
  const std::string live_file = dir_ + "/GEN/.20.tovrin-000000";
  ASSERT_TRUE(fs::exists(live_file));
  // Killed while it writes: an unnamed file leaves nothing, a named one
  // stays for a later run.
  EXPECT_EQ(ExitOf(OtherRun(kind(), dir_ + "/GEN/10", true, -1, -1)), 128 + SIGKILL);
  const std::string dead_file = dir_ + "/GEN/.10.tovrin-000000";
  EXPECT_EQ(fs::exists(dead_file), named());

  Backdate(live_file, 11 * 60);
  ReplacementFileOfKind mine(kind());
  ASSERT_EQ(mine.Begin(dir_ + "/GEN/10"), 0);
  ReplacementFileOfKind theirs_too(kind());
  ASSERT_EQ(theirs_too.Begin(dir_ + "/GEN/20"), 0);
  EXPECT_TRUE(fs::exists(live_file)) << "the live run's file stays, however old";
  EXPECT_EQ(mine.temporary_path(), named() ? dead_file : "") << "the dead one went";
  theirs_too.Abandon();
  std::size_t moved = 0;
  ASSERT_EQ(mine.Write("mine", 4, &moved), 0);
  ASSERT_EQ(mine.Commit(), 0);

  ASSERT_EQ(::write(go[1], "g", 1), 1);
  EXPECT_EQ(ExitOf(live), 0);
  for (int fd : {ready[0], ready[1], go[0], go[1]}) ::close(fd);
  EXPECT_EQ(Entries("GEN"), others);
  EXPECT_EQ(ReadFile(dir_ + "/GEN/10"), "mine");
  EXPECT_EQ(ReadFile(dir_ + "/GEN/20"), "theirs");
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
  const int error = replacement.Begin(dir_ + "/GEN/NEWS");
  if (root) std::system(("chattr -i '" + path + "'").c_str());
  EXPECT_EQ(error, kAccessDenied);
  EXPECT_EQ(Entries("GEN"), std::vector<std::string>{"news"});
  EXPECT_EQ(ReadFile(path), "old");
}

}  // namespace
}  // namespace tovrin
