// How an existing file gets its new content: which way the plan chooses for
// each set-up, what each way leaves on the disk (links, names, owner,
// group, permission bits, extended attributes), and what a batch does when
// one of its files fails.

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "runtime/file_fixture_test.h"
#include "runtime/replacement_file.h"
#include "runtime/replacement_file_fixture_test.h"
#include "runtime/replacement_host.h"
#include "runtime/run_error.h"
#include "runtime/temporary_files.h"
#include "testing/as_nobody_posix.h"

namespace tovrin {
namespace {

namespace fs = std::filesystem;
using testing::AsNobody;
using testing::kNobody;
using Way = ReplacementPlan::Way;

const char* WayName(Way way) {
  switch (way) {
    case Way::kCreated:
      return "created";
    case Way::kReplaced:
      return "replaced";
    case Way::kRewrittenInPlace:
      return "in place";
    case Way::kRefused:
      return "refused";
  }
  return "?";
}

// A POSIX access control list as the kernel keeps it in an extended
// attribute: a version, then (tag, permissions, id) entries in order.
std::string Acl(
    std::initializer_list<std::tuple<std::uint16_t, std::uint16_t, std::uint32_t>> entries) {
  std::string bytes;
  const auto put = [&bytes](std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i) bytes += static_cast<char>(value >> (8 * i) & 0xFF);
  };
  put(2, 4);
  for (const auto& [tag, permissions, id] : entries) {
    put(tag, 2);
    put(permissions, 2);
    put(id, 4);
  }
  return bytes;
}
constexpr std::uint16_t kUserObj = 0x01, kUser = 0x02, kGroupObj = 0x04, kMask = 0x10,
                        kOther = 0x20;
constexpr std::uint32_t kNoId = 0xFFFFFFFF;

std::string Attribute(const std::string& path, const char* name) {
  std::string value(256, '\0');
  const ssize_t size = ::lgetxattr(path.c_str(), name, value.data(), value.size());
  if (size < 0) return "none (" + std::string(std::strerror(errno)) + ")";
  value.resize(static_cast<std::size_t>(size));
  return value;
}

struct stat Status(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
  return status;
}

class ReplacementWaysTest : public TemporaryDirectoryTest {
 protected:
  std::string Path(const std::string& relative) const { return dir_ + "/" + relative; }

  // Begins, writes `content` and commits the file at `path` with
  // InPlace::kWhereNeeded: the way it went, or the error.
  std::pair<Way, int> Replace(const std::string& path, const std::string& content) {
    ReplacementFile file(InPlace::kWhereNeeded);
    if (const int error = file.Begin(path); error != 0) return {Way::kRefused, error};
    std::size_t moved = 0;
    EXPECT_EQ(file.Write(content.data(), content.size(), &moved), 0);
    const Way way = file.way();
    return {way, file.Commit()};
  }

  static void NeedRoot() {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to lay out files of other users";
  }
};

TEST_F(ReplacementWaysTest, ThePlanFollowsLinksAndRewritesInPlaceWhatHasOtherNames) {
  MakeFile("GEN/plain", "old");
  MakeFile("GEN/linked", "old");
  MakeFile("CONF2/x");
  ASSERT_EQ(::link(Path("GEN/linked").c_str(), Path("CONF2/linked").c_str()), 0);
  MakeFile("SHARED/10", "old");
  ASSERT_EQ(::symlink("../SHARED/10", Path("GEN/10").c_str()), 0);
  ASSERT_EQ(::symlink("10", Path("GEN/20").c_str()), 0);                       // a link to a link
  ASSERT_EQ(::symlink(Path("SHARED/30").c_str(), Path("GEN/30").c_str()), 0);  // dangling
  ASSERT_EQ(::symlink("loop", Path("GEN/loop").c_str()), 0);
  ASSERT_EQ(::mkfifo(Path("GEN/fifo").c_str(), 0600), 0);
  fs::create_directories(Path("GEN/dir"));
  struct Case {
    const char* name;
    InPlace in_place;
    Way way;
    std::string target;  // "" for the name itself
    int error;
    const char* reason;  // held by the reason
  };
  const Case kCases[] = {
      {"GEN/new", InPlace::kWhereNeeded, Way::kCreated, "", 0, ""},
      {"GEN/plain", InPlace::kWhereNeeded, Way::kReplaced, "", 0, ""},
      {"GEN/linked", InPlace::kWhereNeeded, Way::kRewrittenInPlace, "", 0, "hard links"},
      {"GEN/linked", InPlace::kNever, Way::kReplaced, "", 0, ""},
      {"GEN/10", InPlace::kWhereNeeded, Way::kReplaced, "SHARED/10", 0, ""},
      {"GEN/20", InPlace::kWhereNeeded, Way::kReplaced, "SHARED/10", 0, ""},
      {"GEN/30", InPlace::kWhereNeeded, Way::kCreated, "SHARED/30", 0, ""},
      {"GEN/loop", InPlace::kWhereNeeded, Way::kRefused, "", kPathNotFound, "symbolic links"},
      {"GEN/fifo", InPlace::kWhereNeeded, Way::kRefused, "", kAccessDenied, "not a regular"},
      {"GEN/dir", InPlace::kWhereNeeded, Way::kRefused, "", kAccessDenied, "directory"},
      {"NODIR/x", InPlace::kWhereNeeded, Way::kRefused, "", kPathNotFound, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const ReplacementPlan plan = PlanReplacementOfPath(Path(c.name), c.in_place);
    EXPECT_STREQ(WayName(plan.way), WayName(c.way));
    EXPECT_EQ(plan.error, c.error);
    EXPECT_NE(plan.reason.find(c.reason), std::string::npos) << plan.reason;
    EXPECT_EQ(plan.name_path, Path(c.name));
    if (plan.way == Way::kRefused) continue;
    const std::string target = Path(c.target.empty() ? c.name : c.target);
    EXPECT_EQ(fs::weakly_canonical(plan.target_path), fs::weakly_canonical(target));
    EXPECT_EQ(fs::weakly_canonical(plan.directory), fs::weakly_canonical(target).parent_path());
  }
}

// Where the runner's ids and the permission bits allow no new file in the
// old one's place, the plan says why, and Begin rewrites in place.
TEST_F(ReplacementWaysTest, ThePlanRewritesInPlaceWhereTheRunnerCannotReplace) {
  NeedRoot();
  struct Case {
    const char* what;
    mode_t directory_mode;
    uid_t file_owner;
    gid_t file_group;
    mode_t file_mode;
    InPlace in_place;
    const char* expected;  // way: reason
  };
  const Case kCases[] = {
      {"a directory the runner may not write", 0755, kNobody, kNobody, 0644, InPlace::kWhereNeeded,
       "in place: the directory cannot be written (Permission denied)"},
      {"the same, a new file only", 0755, kNobody, kNobody, 0644, InPlace::kNever,
       "refused: Permission denied"},
      {"a sticky directory, another user's file", 01777, 0, 0, 0666, InPlace::kWhereNeeded,
       "in place: the directory is sticky and the file belongs to another user"},
      {"another user's file", 0777, 0, 0, 0666, InPlace::kWhereNeeded,
       "in place: the file belongs to another user (root, uid 0)"},
      {"a group the runner is not in", 0777, kNobody, 0, 0666, InPlace::kWhereNeeded,
       "in place: the file's group (root, gid 0) is not one of the runner's"},
      {"the runner's own file", 0777, kNobody, kNobody, 0644, InPlace::kWhereNeeded, "replaced: "},
      {"a file the runner may not write", 0777, kNobody, kNobody, 0444, InPlace::kWhereNeeded,
       "refused: Permission denied"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(Path("GEN"));
    MakeFile("GEN/10", "old");
    ASSERT_EQ(::chown(Path("GEN/10").c_str(), c.file_owner, c.file_group), 0);
    ASSERT_EQ(::chmod(Path("GEN/10").c_str(), c.file_mode), 0);
    ASSERT_EQ(::chmod(Path("GEN").c_str(), c.directory_mode), 0);
    ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
    const std::string path = Path("GEN/10");
    const InPlace in_place = c.in_place;
    EXPECT_EQ(AsNobody([&] {
                const ReplacementPlan plan = PlanReplacementOfPath(path, in_place);
                return std::string(WayName(plan.way)) + ": " + plan.reason;
              }),
              c.expected);
  }
  // Begin goes by the plan: the file of a directory nobody may not write
  // gets its content in place, and stays nobody's.
  fs::remove_all(Path("GEN"));
  MakeFile("GEN/10", "old old old");
  ASSERT_EQ(::chown(Path("GEN/10").c_str(), kNobody, kNobody), 0);
  const ino_t inode = Status(Path("GEN/10")).st_ino;
  const std::string path = Path("GEN/10");
  EXPECT_EQ(AsNobody([&] {
              auto [way, error] = Replace(path, "new");
              return std::string(WayName(way)) + " " + std::to_string(error);
            }),
            "in place 0");
  EXPECT_EQ(ReadFile(path), "new");
  EXPECT_EQ(Status(path).st_ino, inode);
  EXPECT_EQ(Status(path).st_uid, kNobody);
  EXPECT_EQ(Entries("GEN"), std::vector<std::string>{"10"});
}

// A file of two names is rewritten in place: both names show the new
// content, longer or shorter than the old, and nothing of the old file
// changes before the commit. Dead runs' temporaries of it are swept too.
TEST_F(ReplacementWaysTest, AFileOfSeveralNamesIsRewrittenInPlace) {
  for (const std::string& content : {std::string(9000, 'n'), std::string("short")}) {
    SCOPED_TRACE(content.size());
    fs::remove_all(Path("GEN"));
    fs::remove_all(Path("CONF2"));
    MakeFile("GEN/10", std::string(5000, 'o'));
    MakeFile("CONF2/x");
    ASSERT_EQ(::link(Path("GEN/10").c_str(), Path("CONF2/10").c_str()), 0);
    const ino_t inode = Status(Path("GEN/10")).st_ino;
    // What a dead run left for it goes all the same.
    MakeFile("GEN/.10.tovrin-000003", "left");
    const timespec then[2] = {{std::time(nullptr) - 3600, 0}, {std::time(nullptr) - 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, Path("GEN/.10.tovrin-000003").c_str(), then, 0), 0);
    ReplacementFile file(InPlace::kWhereNeeded);
    ASSERT_EQ(file.Begin(Path("GEN/10")), 0);
    EXPECT_EQ(file.way(), Way::kRewrittenInPlace);
    EXPECT_NE(file.in_place_reason().find("hard links"), std::string::npos);
    std::size_t moved = 0;
    ASSERT_EQ(file.Write(content.data(), content.size(), &moved), 0);
    EXPECT_EQ(ReadFile(Path("CONF2/10")), std::string(5000, 'o'));
    ASSERT_EQ(file.Commit(), 0);
    for (const char* name : {"GEN/10", "CONF2/10"}) {
      EXPECT_EQ(ReadFile(Path(name)), content) << name;
      EXPECT_EQ(Status(Path(name)).st_ino, inode) << name;
    }
    EXPECT_EQ(Status(Path("GEN/10")).st_nlink, 2u);
    EXPECT_EQ(Entries("GEN"), std::vector<std::string>{"10"});
  }
}

// With all eight temporary names of a file held by live runs, no new file
// can be named: an existing security file is rewritten in place instead of
// the run stopping there (found when the temporary is made, or, for an
// unnamed one, when it is named), and the live runs' files stay as they
// are. TOVRIN.CFG, which is never rewritten in place, is refused.
TEST_F(ReplacementWaysTest, AllTemporaryNamesHeldByLiveRunsMeanInPlace) {
  for (const TemporaryKind kind : {TemporaryKind::kNamed, TemporaryKind::kUnnamedWherePossible}) {
    SCOPED_TRACE(kind == TemporaryKind::kNamed ? "named" : "unnamed");
    fs::remove_all(Path("GEN"));
    MakeFile("GEN/10", "old");
    std::vector<int> live;
    for (int number = 0; number < temporary_files::kNamesPerTarget; ++number) {
      const std::string name = "GEN/" + temporary_files::TemporaryName("10", number);
      MakeFile(name, "a live run's");
      live.push_back(::open(Path(name).c_str(), O_RDONLY | O_CLOEXEC));
      ASSERT_EQ(::flock(live.back(), LOCK_EX), 0);
    }
    EXPECT_FALSE(temporary_files::NameAvailable(Path("GEN"), "10", ::geteuid()));
    {
      ReplacementFileOfKind never(kind, InPlace::kNever);
      const int begun = never.Begin(Path("GEN/10"));
      if (kind == TemporaryKind::kNamed) {
        EXPECT_EQ(begun, kAccessDenied);
        EXPECT_NE(never.failure().reason.find("taken by live runs"), std::string::npos);
      }
    }
    std::vector<std::string> notices;
    ReplacementBatch batch(
        CommitSync::kSyncToDisk,
        [&](const std::string&, const std::string& reason) { notices.push_back(reason); });
    ReplacementFileOfKind file(kind, InPlace::kWhereNeeded);
    ASSERT_EQ(file.Begin(Path("GEN/10")), 0);
    std::size_t moved = 0;
    ASSERT_EQ(file.Write("new", 3, &moved), 0);
    ASSERT_EQ(batch.Add(file), 0);
    std::size_t committed = 0;
    ASSERT_EQ(batch.Commit(&committed), 0) << batch.failure().reason;
    EXPECT_EQ(ReadFile(Path("GEN/10")), "new");
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find("are taken by live runs"), std::string::npos) << notices[0];
    EXPECT_EQ(Entries("GEN").size(), 1u + temporary_files::kNamesPerTarget);
    for (int number = 0; number < temporary_files::kNamesPerTarget; ++number) {
      EXPECT_EQ(ReadFile(Path("GEN/" + temporary_files::TemporaryName("10", number))),
                "a live run's");
    }
    for (const int fd : live) ::close(fd);
    // Their runs gone, their names are a dead run's: to be had at once.
    EXPECT_TRUE(temporary_files::NameAvailable(Path("GEN"), "10", ::geteuid()));
  }
}

// A symbolic link stays as the sysop made it: the file it finally points
// to gets the content, in its own directory; a link to a file not there
// yet makes that file.
TEST_F(ReplacementWaysTest, ALinkStaysALinkAndItsTargetGetsTheContent) {
  MakeFile("SHARED/10", "old");
  fs::create_directories(Path("GEN"));
  fs::create_directories(Path("CONF2"));
  for (const char* link : {"GEN/10", "CONF2/10"}) {
    ASSERT_EQ(::symlink("../SHARED/10", Path(link).c_str()), 0);
  }
  ASSERT_EQ(::symlink("10", Path("GEN/20").c_str()), 0);
  ASSERT_EQ(::symlink("../SHARED/30", Path("GEN/30").c_str()), 0);
  struct Case {
    const char* link;
    const char* target;
    Way way;
  };
  const Case kCases[] = {{"GEN/10", "SHARED/10", Way::kReplaced},
                         {"GEN/20", "SHARED/10", Way::kReplaced},
                         {"GEN/30", "SHARED/30", Way::kCreated}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.link);
    const std::string before = fs::read_symlink(Path(c.link));
    const std::string content = std::string("new for ") + c.link;
    const auto [way, error] = Replace(Path(c.link), content);
    EXPECT_EQ(error, 0);
    EXPECT_STREQ(WayName(way), WayName(c.way));
    EXPECT_TRUE(fs::is_symlink(Path(c.link)));
    EXPECT_EQ(fs::read_symlink(Path(c.link)), before);
    EXPECT_EQ(ReadFile(Path(c.target)), content);
    EXPECT_FALSE(fs::is_symlink(Path(c.target)));
  }
  EXPECT_EQ(ReadFile(Path("CONF2/10")), "new for GEN/20");
  EXPECT_EQ(Entries("SHARED"), (std::vector<std::string>{"10", "30"}));
}

// A new file takes the old one's place only as the old one was: its owner,
// group, permission bits, access control list and other extended
// attributes, and no attribute that the old one had not (a default ACL of
// the directory passes one to every new file).
TEST_F(ReplacementWaysTest, ANewFileCarriesWhatTheOldOneWas) {
  NeedRoot();
  MakeFile("GEN/10", "old");
  MakeFile("GEN/20", "old");
  const std::string ten = Path("GEN/10"), twenty = Path("GEN/20");
  const std::string access_acl = Acl({{kUserObj, 6, kNoId},
                                      {kUser, 6, 4242},
                                      {kGroupObj, 4, kNoId},
                                      {kMask, 6, kNoId},
                                      {kOther, 4, kNoId}});
  if (::setxattr(ten.c_str(), "system.posix_acl_access", access_acl.data(), access_acl.size(), 0) !=
          0 ||
      ::setxattr(ten.c_str(), "user.tovrin", "kept", 4, 0) != 0) {
    GTEST_SKIP() << "the file system takes no ACL or user attribute: " << std::strerror(errno);
  }
  ASSERT_EQ(::chown(ten.c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(::chmod(ten.c_str(), 0660), 0);  // also the ACL's mask
  const std::string default_acl = Acl({{kUserObj, 7, kNoId},
                                       {kUser, 7, 4243},
                                       {kGroupObj, 5, kNoId},
                                       {kMask, 7, kNoId},
                                       {kOther, 5, kNoId}});
  ASSERT_EQ(::setxattr(Path("GEN").c_str(), "system.posix_acl_default", default_acl.data(),
                       default_acl.size(), 0),
            0);
  const struct stat old_ten = Status(ten);
  const std::string old_acl = Attribute(ten, "system.posix_acl_access");

  for (const std::string& path : {ten, twenty}) {
    const auto [way, error] = Replace(path, "new");
    EXPECT_EQ(error, 0);
    EXPECT_STREQ(WayName(way), "replaced");
    EXPECT_EQ(ReadFile(path), "new");
  }
  const struct stat new_ten = Status(ten);
  EXPECT_NE(new_ten.st_ino, old_ten.st_ino);
  EXPECT_EQ(new_ten.st_uid, kNobody);
  EXPECT_EQ(new_ten.st_gid, kNobody);
  EXPECT_EQ(new_ten.st_mode & 07777, old_ten.st_mode & 07777);
  EXPECT_EQ(Attribute(ten, "system.posix_acl_access"), old_acl);
  EXPECT_EQ(Attribute(ten, "user.tovrin"), "kept");
  EXPECT_EQ(Attribute(twenty, "system.posix_acl_access"),
            "none (" + std::string(std::strerror(ENODATA)) + ")");
  EXPECT_EQ(Status(twenty).st_mode & 07777, 0666 & ~CurrentUmask());
}

// Attributes that the runner may not give a new file: the old file is
// rewritten in place and keeps them; TOVRIN.CFG's way goes ahead without.
TEST_F(ReplacementWaysTest, WhatANewFileCannotCarryMeansInPlace) {
  NeedRoot();
  MakeFile("GEN/10", "old");
  const std::string path = Path("GEN/10");
  if (::setxattr(path.c_str(), "security.tovrin", "label", 5, 0) != 0) {
    GTEST_SKIP() << "the file system takes no security attribute: " << std::strerror(errno);
  }
  ASSERT_EQ(::chown(path.c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(::chown(Path("GEN").c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
  const ino_t inode = Status(path).st_ino;
  EXPECT_EQ(AsNobody([&] {
              ReplacementFile file(InPlace::kWhereNeeded);
              if (file.Begin(path) != 0) return std::string("not begun");
              std::size_t moved = 0;
              if (file.Write("new", 3, &moved) != 0) return std::string("not written");
              const std::string way = WayName(file.way()) + (": " + file.in_place_reason());
              return way + " " + std::to_string(file.Commit());
            }),
            "in place: the file carries the extended attribute security.tovrin, which a new "
            "file cannot get 0");
  EXPECT_EQ(ReadFile(path), "new");
  EXPECT_EQ(Status(path).st_ino, inode);
  EXPECT_EQ(Attribute(path, "security.tovrin"), "label");
  EXPECT_EQ(AsNobody([&] {
              ReplacementFile file(InPlace::kNever);
              if (file.Begin(path) != 0) return std::string("not begun");
              std::size_t moved = 0;
              if (file.Write("newer", 5, &moved) != 0) return std::string("not written");
              const std::string way = WayName(file.way());
              return way + " " + std::to_string(file.Commit());
            }),
            "replaced 0");
  EXPECT_EQ(ReadFile(path), "newer");
  EXPECT_NE(Status(path).st_ino, inode);
}

// A full disk (here the file size limit) keeps a file rewritten in place as
// it was: its room is made sure of before its first byte changes. In a
// batch the files before it are in place, it and those after it keep their
// old content, and no temporary file is left.
TEST_F(ReplacementWaysTest, AFullDiskStopsABatchAtTheFileThatHasNoRoom) {
  MakeFile("GEN/10", "old 10");
  MakeFile("GEN/20", "old 20");
  MakeFile("GEN/30", "old 30");
  MakeFile("CONF2/x");
  ASSERT_EQ(::link(Path("GEN/20").c_str(), Path("CONF2/20").c_str()), 0);
  std::vector<std::pair<std::string, std::string>> notices;
  ReplacementBatch batch(CommitSync::kSyncToDisk,
                         [&](const std::string& directory, const std::string& reason) {
                           notices.emplace_back(directory, reason);
                         });
  for (const char* name : {"GEN/10", "GEN/20", "GEN/30"}) {
    ReplacementFile file(InPlace::kWhereNeeded);
    ASSERT_EQ(file.Begin(Path(name)), 0);
    const std::string content = name == std::string("GEN/20") ? std::string(3000, 'x') : "new";
    std::size_t moved = 0;
    ASSERT_EQ(file.Write(content.data(), content.size(), &moved), 0);
    ASSERT_EQ(batch.Add(file), 0);
  }
  EXPECT_EQ(batch.size(), 3u);
  EXPECT_EQ(batch.staged_bytes(), 3000u);
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  rlimit limited = before;
  limited.rlim_cur = 1000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  std::size_t committed = 99;
  const int error = batch.Commit(&committed);
  ::setrlimit(RLIMIT_FSIZE, &before);
  EXPECT_EQ(error, kDiskWriteError);
  EXPECT_EQ(committed, 1u);
  EXPECT_EQ(batch.failure().resolved, Path("GEN/20"));
  EXPECT_NE(batch.failure().reason.find("file size limit"), std::string::npos);
  EXPECT_EQ(ReadFile(Path("GEN/10")), "new");
  EXPECT_EQ(ReadFile(Path("GEN/20")), "old 20");
  EXPECT_EQ(ReadFile(Path("GEN/30")), "old 30");
  EXPECT_EQ(Entries("GEN"), (std::vector<std::string>{"10", "20", "30"}));
  EXPECT_EQ(batch.size(), 0u);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].first, fs::canonical(Path("GEN")).string());
}

// Each directory in which files are rewritten in place is told of once;
// a batch knows the files it holds by every name they have.
TEST_F(ReplacementWaysTest, ABatchTellsOfEachDirectoryOnceAndKnowsItsFiles) {
  fs::create_directories(Path("CONF2"));
  for (const char* name : {"GEN/10", "GEN/20", "CONF2/30", "GEN/40"}) MakeFile(name, "old");
  for (const char* name : {"10", "20", "30"}) {
    const std::string from =
        Path(name == std::string("30") ? "CONF2/30" : std::string("GEN/") + name);
    ASSERT_EQ(::link(from.c_str(), Path(std::string("CONF2/other") + name).c_str()), 0);
  }
  ASSERT_EQ(::symlink("40", Path("GEN/link40").c_str()), 0);
  std::vector<std::string> told;
  ReplacementBatch batch(CommitSync::kNone, [&](const std::string& directory, const std::string&) {
    told.push_back(directory);
  });
  for (const char* name : {"GEN/10", "GEN/20", "CONF2/30", "GEN/40"}) {
    ReplacementFile file(InPlace::kWhereNeeded);
    ASSERT_EQ(file.Begin(Path(name)), 0);
    std::size_t moved = 0;
    ASSERT_EQ(file.Write("new", 3, &moved), 0);
    ASSERT_EQ(batch.Add(file), 0);
  }
  EXPECT_EQ(told, (std::vector<std::string>{fs::canonical(Path("GEN")).string(),
                                            fs::canonical(Path("CONF2")).string()}));
  for (const char* name : {"CONF2/other10", "GEN/link40", "GEN/40"}) {
    EXPECT_TRUE(batch.Holds(PlanReplacementOfPath(Path(name)))) << name;
  }
  EXPECT_FALSE(batch.Holds(PlanReplacementOfPath(Path("GEN/50"))));
  std::size_t committed = 0;
  ASSERT_EQ(batch.Commit(&committed), 0);
  EXPECT_EQ(committed, 4u);
  for (const char* name : {"CONF2/other10", "CONF2/other20", "CONF2/other30", "GEN/40"}) {
    EXPECT_EQ(ReadFile(Path(name)), "new") << name;
  }
}

// A file that the file system will not rename a new file over (here one
// that another is mounted on: EBUSY) is found out only at the commit; its
// new content, whole in the new file, goes into it in place, the batch says
// so, and no temporary file is left.
TEST_F(ReplacementWaysTest, ARefusedRenameIsRewrittenInPlace) {
  NeedRoot();
  MakeFile("GEN/10", "old");
  MakeFile("ELSEWHERE/10", "the mounted file");
  if (::mount(Path("ELSEWHERE/10").c_str(), Path("GEN/10").c_str(), nullptr, MS_BIND, nullptr) !=
      0) {
    GTEST_SKIP() << "cannot bind-mount here: " << std::strerror(errno);
  }
  std::vector<std::string> told;
  ReplacementBatch batch(CommitSync::kSyncToDisk,
                         [&](const std::string& directory, const std::string& reason) {
                           told.push_back(directory + ": " + reason);
                         });
  ReplacementFile file(InPlace::kWhereNeeded);
  const int begun = file.Begin(Path("GEN/10"));
  std::size_t moved = 0, committed = 0;
  if (begun == 0) {
    EXPECT_EQ(file.Write("new content", 11, &moved), 0);
  }
  const Way planned = file.way();
  const int added = begun == 0 ? batch.Add(file) : -1;
  const int error = added == 0 ? batch.Commit(&committed) : -1;
  const std::string seen = ReadFile(Path("GEN/10"));
  const std::vector<std::string> entries = Entries("GEN");
  ::umount2(Path("GEN/10").c_str(), MNT_DETACH);
  EXPECT_EQ(begun, 0);
  EXPECT_STREQ(WayName(planned), "replaced");
  EXPECT_EQ(error, 0);
  EXPECT_EQ(committed, 1u);
  EXPECT_EQ(seen, "new content");
  EXPECT_EQ(ReadFile(Path("ELSEWHERE/10")), "new content");
  EXPECT_EQ(entries, std::vector<std::string>{"10"});
  EXPECT_EQ(told, std::vector<std::string>{fs::canonical(Path("GEN")).string() +
                                           ": the file system cannot put a new file in its "
                                           "place (Device or resource busy)"});
}

// A new file is put in place only while it is surely this run's: written
// within five minutes (a sweep elsewhere takes ten for dead) and still
// under its temporary name. Else the old file stays as it was.
TEST_F(ReplacementWaysTest, ANewFileThatMayNoLongerBeThisRunsIsNotPutInPlace) {
  for (const char* what : {"written too long ago", "its name taken over"}) {
    SCOPED_TRACE(what);
    fs::remove_all(Path("GEN"));
    MakeFile("GEN/10", "old");
    const ReplacementPlan plan = PlanReplacementOfPath(Path("GEN/10"));
    replacement_host::NewFile file;
    ASSERT_FALSE(
        replacement_host::CreateNewFile(plan, TemporaryKind::kNamed, InPlace::kWhereNeeded, &file)
            .failed());
    ASSERT_EQ(::write(file.fd, "new", 3), 3);
    replacement_host::Finish(&file, false);
    const std::string temporary = file.path;
    if (what[0] == 'w') {
      file.last_write -= (temporary_files::kPublishWithinSeconds + 1) * 1'000'000'000LL;
    } else {
      ASSERT_EQ(::unlink(temporary.c_str()), 0);
      MakeFile("GEN/.10.tovrin-000000", "someone else's");
    }
    const replacement_host::Outcome put =
        replacement_host::PutInPlace(&file, plan.target_path, true);
    // Either is as a disk that failed the run (drive not ready), not a full
    // one, and says which it was.
    EXPECT_EQ(put.error, kDriveNotReady);
    EXPECT_FALSE(put.disk_full);
    EXPECT_NE(put.reason.find(what[0] == 'w' ? "too long to be sure" : "no longer holds"),
              std::string::npos)
        << put.reason;
    EXPECT_FALSE(put.rewrite_in_place);
    EXPECT_EQ(ReadFile(Path("GEN/10")), "old");
    replacement_host::Discard(&file);
    if (what[0] != 'w') {
      EXPECT_EQ(ReadFile(temporary), "someone else's");
    }
  }
}

}  // namespace
}  // namespace tovrin
