#include "runtime/dos_name.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "runtime/run_error.h"

namespace tovrin {
namespace {

// Drives C and D only; D's root ends in a separator, E's is the host's root
// written twice.
std::optional<std::string> TestDrives(char letter) {
  static const std::map<char, std::string> kRoots = {
      {'C', "/board"}, {'D', "/board/pcb/"}, {'E', "//"}};
  const auto found = kRoots.find(letter);
  if (found == kRoots.end()) return std::nullopt;
  return found->second;
}

TEST(DosNameTest, TakesNamesApartByTheRulesOfADosName) {
  const std::string long_name(68, 'A');  // "C:\PCB\GEN\" and 68 characters make 79
  struct Case {
    std::string dos_name;
    std::string root;
    std::vector<std::string> components;
    bool trailing_separator;
  };
  const Case kCases[] = {
      {"C:\\PCB\\GEN\\NEWS", "/board", {"PCB", "GEN", "NEWS"}, false},
      {"c:\\pcb\\gen\\caller", "/board", {"pcb", "gen", "caller"}, false},
      {"C:\\GEN\\NEWS    ", "/board", {"GEN", "NEWS"}, false},
      {"C:\\GEN\\NEWS.", "/board", {"GEN", "NEWS"}, false},
      {"C:\\GEN\\BULLETIN    .TMP", "/board", {"GEN", "BULLETIN.TMP"}, false},
      {"C:\\GEN\\my file  ", "/board", {"GEN", "my file"}, false},
      {"C:\\GEN\\    ", "/board", {"GEN", ""}, false},
      {"C:\\PCB\\GEN\\", "/board", {"PCB", "GEN"}, true},
      {"C:PCB\\GEN", "/board", {"PCB", "GEN"}, false},  // relative to the drive's root
      {"C:", "/board", {}, false},
      {"C:\\", "/board", {}, true},
      {"C:\\PCB\\.\\GEN\\..\\GEN", "/board", {"PCB", ".", "GEN", "..", "GEN"}, false},
      {"C:\\PCB\\\\GEN//NEWS", "/board", {"PCB", "GEN", "NEWS"}, false},
      {"D:\\GEN\\NEWS", "/board/pcb", {"GEN", "NEWS"}, false},
      {"d:\\gen", "/board/pcb", {"gen"}, false},
      {"E:\\GEN", "/", {"GEN"}, false},
      {"C:\\PCB\\GEN\\" + long_name + "BBBB", "/board", {"PCB", "GEN", long_name}, false},
      {"C:\\GEN\\NEWS" + std::string(1, '\0') + "MORE", "/board", {"GEN", "NEWS"}, false},
      {"/home/sysop/PCB/gen", "/", {"home", "sysop", "PCB", "gen"}, false},
      {"gen\\NEWS    ", "", {"gen", "NEWS"}, false},
      {"NEW.CFG", "", {"NEW.CFG"}, false},
      {"1:X", "", {"1:X"}, false},  // not a drive letter
      {"", "", {}, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.dos_name);
    DosName name;
    ASSERT_EQ(CanonicaliseDosName(c.dos_name, TestDrives, &name), 0);
    EXPECT_EQ(name.root, c.root);
    EXPECT_EQ(name.components, c.components);
    EXPECT_EQ(name.trailing_separator, c.trailing_separator);
  }
}

TEST(DosNameTest, UnmappedDriveIsPathNotFound) {
  DosName name;
  EXPECT_EQ(CanonicaliseDosName("Q:\\PCB\\CALLER", TestDrives, &name), kPathNotFound);
  EXPECT_EQ(CanonicaliseDosName("q:CALLER", TestDrives, &name), kPathNotFound);
}

TEST(DosNameTest, DrivesOfTheEnvironment) {
  ::setenv("TOVRIN_DRIVE_Q", "/srv/board", 1);
  ::setenv("TOVRIN_DRIVE_R", "", 1);
  ::unsetenv("TOVRIN_DRIVE_S");
  const std::optional<std::string> q = DriveRootFromEnvironment('Q');
  const std::optional<std::string> r = DriveRootFromEnvironment('R');
  const std::optional<std::string> s = DriveRootFromEnvironment('S');
  ::unsetenv("TOVRIN_DRIVE_Q");
  ::unsetenv("TOVRIN_DRIVE_R");
  EXPECT_EQ(q, "/srv/board");
  EXPECT_EQ(r, std::nullopt);  // set but empty: not mapped
  EXPECT_EQ(s, std::nullopt);
}

TEST(DosNameTest, DriveMapsAsTyped) {
  struct Case {
    const char* typed;
    std::optional<std::string> root;
  };
  const Case kCases[] = {
      {"/srv/board", "/srv/board"},
      {"\"/srv/board\"", "/srv/board"},  // cmd: set TOVRIN_DRIVE_C="D:\DOSBox\C"
      {"  /srv/board  ", "/srv/board"},
      {"\t/srv/board\t", "/srv/board"},
      {" \"/srv/my board\" ", "/srv/my board"},  // blanks inside the quotes are the name's
      {"\"/srv/board", "\"/srv/board"},          // no pair: the quote is the name's
      {"/srv/board\"", "/srv/board\""},
      {"/srv/\"board\"", "/srv/\"board\""},
      {"\"\"", std::nullopt},
      {"   ", std::nullopt},
      {"\"", "\""},
      {"", std::nullopt},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(TypedDriveMap(c.typed), c.root);
  }
  // The environment's values go through the same rule.
  ::setenv("TOVRIN_DRIVE_Q", " \"/srv/board\" ", 1);
  ::setenv("TOVRIN_DRIVE_R", "\"\"", 1);
  const std::optional<std::string> q = DriveRootFromEnvironment('Q');
  const std::optional<std::string> r = DriveRootFromEnvironment('R');
  ::unsetenv("TOVRIN_DRIVE_Q");
  ::unsetenv("TOVRIN_DRIVE_R");
  EXPECT_EQ(q, "/srv/board");
  EXPECT_EQ(r, std::nullopt);
}

}  // namespace
}  // namespace tovrin
