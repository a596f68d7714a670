#include "runtime/dos_lookup.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "runtime/file_fixture_test.h"
#include "runtime/run_error.h"

namespace tovrin {
namespace {

namespace fs = std::filesystem;

// A disk that is a table of directories and their names; a directory not in
// the table cannot be read.
class FakeDisk : public DiskInterface {
 public:
  explicit FakeDisk(std::map<std::string, std::vector<std::string>> directories)
      : directories_(std::move(directories)) {}

  bool Exists(const std::string& path) override {
    const std::size_t slash = path.rfind('/');
    const std::string directory = slash == 0 ? "/" : path.substr(0, slash);
    const auto found = directories_.find(directory);
    if (found == directories_.end()) return false;
    const std::string name = path.substr(slash + 1);
    for (const std::string& entry : found->second) {
      if (entry == name) return true;
    }
    return false;
  }
  bool ReadDirectory(const std::string& directory, std::vector<std::string>* names) override {
    const auto found = directories_.find(directory);
    if (found == directories_.end()) return false;
    *names = found->second;
    return true;
  }

 private:
  std::map<std::string, std::vector<std::string>> directories_;
};

std::optional<std::string> BoardDrive(char letter) {
  if (letter == 'C') return std::string("/board");
  return std::nullopt;
}

TEST(DosLookupRuleTest, MatchesEachComponentInTheDirectoryBeforeIt) {
  FakeDisk disk({
      {"/", {"board"}},
      {"/board", {".", "..", "pcb", "dup"}},
      {"/board/pcb", {"GEN"}},
      {"/board/pcb/GEN", {"news", "Caller", "Bulletin.TMP", "MY FILE"}},
      {"/board/dup", {"abc", "Abc", "ABC", "zz", "ZZ", "Mixed", "mixed", "Case", "cASE"}},
      {".", {"Gen"}},
      {"Gen", {"News"}},
  });
  struct Case {
    std::string dos_name;
    std::string host_path;
  };
  const Case kCases[] = {
      {"C:\\PCB\\GEN\\NEWS", "/board/pcb/GEN/news"},
      {"c:\\pcb\\gen\\caller", "/board/pcb/GEN/Caller"},
      {"C:\\PCB\\GEN\\BULLETIN    .TMP", "/board/pcb/GEN/Bulletin.TMP"},
      {"C:\\PCB\\GEN\\my file  ", "/board/pcb/GEN/MY FILE"},
      {"C:\\PCB\\GEN\\NewFile.Tmp", "/board/pcb/GEN/NewFile.Tmp"},  // new: as written
      {"C:\\PCB\\NOPE\\NewFile", "/board/pcb/NOPE/NewFile"},        // below a directory not there
      {"C:\\PCB\\GEN\\", "/board/pcb/GEN/"},
      {"C:", "/board"},
      {"C:\\", "/board/"},
      {"C:\\DUP\\abc", "/board/dup/abc"},  // an exact match wins
      {"C:\\DUP\\aBC", "/board/dup/ABC"},  // else the first in sorted order
      {"C:\\DUP\\Zz", "/board/dup/ZZ"},
      // Lower case comes before the listing: it is found without one.
      {"C:\\DUP\\MIXED", "/board/dup/mixed"},
      {"C:\\DUP\\case", "/board/dup/Case"},  // neither: the listing's first
      {"/BOARD/PCB/gen/NEWS", "/board/pcb/GEN/news"},
      {"gen\\news", "Gen/News"},  // relative names stay relative
      {"NEW.CFG", "NEW.CFG"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.dos_name);
    std::string host_path;
    ASSERT_EQ(ResolveDosPath(c.dos_name, BoardDrive, disk, &host_path), 0);
    EXPECT_EQ(host_path, c.host_path);
  }
  std::string host_path;
  EXPECT_EQ(ResolveDosPath("D:\\NEWS", BoardDrive, disk, &host_path), kPathNotFound);
}

class DosLookupTest : public TemporaryDirectoryTest {};

TEST_F(DosLookupTest, ResolvesDosNamesAgainstExistingEntries) {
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
    ASSERT_EQ(ResolveDosPath(c.dos_name, PlainHostDisk(), &host_path), 0);
    EXPECT_EQ(host_path, dir_ + c.host_path);
  }
  // A POSIX path has no drive, and its components are matched all the same.
  std::string host_path;
  ASSERT_EQ(ResolveDosPath(dir_ + "/PCB/gen/NEWS", PlainHostDisk(), &host_path), 0);
  EXPECT_EQ(host_path, dir_ + "/pcb/GEN/news");
}

TEST_F(DosLookupTest, RelativeNamesStayRelative) {
  MakeFile("pcb/GEN/news");
  const fs::path previous = fs::current_path();
  fs::current_path(fs::path(dir_) / "pcb");
  std::string gen, missing, not_a_drive;
  const int gen_error = ResolveDosPath("gen\\NEWS    ", PlainHostDisk(), &gen);
  const int missing_error = ResolveDosPath("NEW.CFG", PlainHostDisk(), &missing);
  const int not_a_drive_error = ResolveDosPath("1:X", PlainHostDisk(), &not_a_drive);
  fs::current_path(previous);
  EXPECT_EQ(gen_error, 0);
  EXPECT_EQ(gen, "GEN/news");
  EXPECT_EQ(missing_error, 0);
  EXPECT_EQ(missing, "NEW.CFG");
  EXPECT_EQ(not_a_drive_error, 0);
  EXPECT_EQ(not_a_drive, "1:X");
}

TEST_F(DosLookupTest, NameEndsAtItsFirstNul) {
  MakeFile("GEN/NEWS", "x");
  std::string host;
  ASSERT_EQ(
      ResolveDosPath(dir_ + "/GEN/NEWS" + std::string(1, '\0') + "MORE", PlainHostDisk(), &host),
      0);
  EXPECT_EQ(host, dir_ + "/GEN/NEWS");
}

TEST_F(DosLookupTest, UnmappedDriveIsPathNotFound) {
  ::unsetenv("TOVRIN_DRIVE_Q");
  ::setenv("TOVRIN_DRIVE_C", "", 1);
  std::string host_path;
  EXPECT_EQ(ResolveDosPath("Q:\\PCB\\CALLER", PlainHostDisk(), &host_path), kPathNotFound);
  EXPECT_EQ(ResolveDosPath("C:\\PCB\\CALLER", PlainHostDisk(), &host_path), kPathNotFound);
}

}  // namespace
}  // namespace tovrin
