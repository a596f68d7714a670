#include "runtime/file_failure.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <utility>

#include "runtime/dos_file.h"
#include "runtime/file_fixture_test.h"
#include "runtime/host_file_posix_test.h"
#include "runtime/replacement_file.h"
#include "runtime/run_error.h"
#include "runtime/text_file.h"

namespace tovrin {
namespace {

TEST(DescribeFailureTest, WhatNamePathAndReason) {
  struct Case {
    FileFailure failure;
    const char* line;
  };
  const Case kCases[] = {
      {{"C:\\PCB\\CALLER", "/srv/bbs/PCB/CALLER", "No such file or directory"},
       "cannot open caller log C:\\PCB\\CALLER (/srv/bbs/PCB/CALLER): No such file or directory"},
      {{"", "", "line 2 of TOVRIN.CFG names no file"},
       "cannot open caller log: line 2 of TOVRIN.CFG names no file"},
      // A name from a configuration line can hold anything; the line stays one.
      {{"GEN\\A\rB\nC\x7f", "/x/GEN/A\nB", "Is a directory"},
       "cannot open caller log GEN\\A?B?C? (/x/GEN/A?B): Is a directory"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(DescribeFailure("cannot open caller log", c.failure), c.line);
  }
}

// The dot that marks an empty extension is how the program names a file,
// not how a sysop knows it: "C:\PCB\GEN\10", not "C:\PCB\GEN\10.".
TEST(DescribeFailureTest, DosNamesAreShownWithoutTheDotOfAnEmptyExtension) {
  const std::pair<const char*, const char*> kNames[] = {
      {"C:\\PCB\\GEN\\10.", "C:\\PCB\\GEN\\10"},
      {"GEN\\10.TMP", "GEN\\10.TMP"},
      {"A.", "A"},
      {"C:\\PCB\\.", "C:\\PCB\\."},
      {"..", ".."},
      {"C:\\PCB\\..", "C:\\PCB\\.."},
      {"C:.", "C:."},
      {".", "."},
  };
  for (const auto& [name, shown] : kNames) {
    EXPECT_EQ(ShownDosName(name), shown) << name;
  }
  EXPECT_EQ(DescribeFailure("cannot create security file",
                            {"C:\\PCB\\GEN\\10.", "/srv/bbs/PCB/GEN/10", "Is a directory"}),
            "cannot create security file C:\\PCB\\GEN\\10 (/srv/bbs/PCB/GEN/10): Is a directory");
}

TEST(DescribeFailureTest, AnUnmappedDriveSaysWhichVariableToSet) {
  EXPECT_EQ(DescribeFailure("cannot open template", UnmappedDriveFailure("d:\\GEN\\10.TMP")),
            "cannot open template d:\\GEN\\10.TMP (drive D: not mapped): "
            "set TOVRIN_DRIVE_D to the directory of drive D:");
}

TEST(DescribeFailureTest, HostPathsShowAbsolute) {
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(AbsoluteHostPath("GEN/10"), std::string(cwd) + "/GEN/10");
  EXPECT_EQ(AbsoluteHostPath("/a/b"), "/a/b");
  EXPECT_EQ(AbsoluteHostPath(""), std::string(cwd));
  DosFile file;
  EXPECT_EQ(file.Open("GEN\\MISSING\\10", kOpenReadOnly), kPathNotFound);
  EXPECT_EQ(file.failure().dos_name, "GEN\\MISSING\\10");
  EXPECT_EQ(file.failure().resolved, std::string(cwd) + "/GEN/MISSING/10");
  EXPECT_EQ(file.failure().reason, "No such file or directory");
}

class FileFailureTest : public TemporaryDirectoryTest {};

// Each failing operation of the file layer keeps the name it was given,
// where the name led and the system's reason, as the diagnostic shows them.
TEST_F(FileFailureTest, TheFileLayerKeepsWhatFailedAndWhy) {
  MakeFile("PCB/GEN/10.TMP", "template");
  MakeFile("PCB/GEN/SUB/keep");
  ::setenv("TOVRIN_DRIVE_C", dir_.c_str(), 1);
  ::unsetenv("TOVRIN_DRIVE_Q");
  const std::string gen = dir_ + "/PCB/GEN";
  struct Case {
    const char* what;
    std::function<int()> operation;
    int error;
    std::string line;  // the diagnostic of the failure
  };
  DosFile file;
  ReplacementFile replacement;
  const Case kCases[] = {
      {"missing file", [&] { return file.Open("C:\\PCB\\GEN\\20.TMP", kOpenReadOnly); },
       kFileNotFound, "x C:\\PCB\\GEN\\20.TMP (" + gen + "/20.TMP): No such file or directory"},
      {"missing directory", [&] { return file.Open("c:\\pcb\\nodir\\20.TMP", kOpenReadOnly); },
       kPathNotFound,
       "x c:\\pcb\\nodir\\20.TMP (" + dir_ + "/PCB/nodir/20.TMP): No such file or directory"},
      {"directory", [&] { return file.Open("C:\\PCB\\GEN\\SUB", kOpenReadOnly); }, kAccessDenied,
       "x C:\\PCB\\GEN\\SUB (" + gen + "/SUB): Is a directory"},
      {"unmapped drive", [&] { return file.Open("Q:\\CALLER", kOpenReadOnly); }, kPathNotFound,
       "x Q:\\CALLER (drive Q: not mapped): set TOVRIN_DRIVE_Q to the directory of drive Q:"},
      {"replacement in a missing directory",
       [&] { return replacement.Begin("C:\\PCB\\NODIR\\10"); }, kPathNotFound,
       "x C:\\PCB\\NODIR\\10 (" + dir_ + "/PCB/NODIR/10): No such file or directory"},
      {"replacement under a file", [&] { return replacement.Begin("C:\\PCB\\GEN\\10.TMP\\10"); },
       kPathNotFound, "x C:\\PCB\\GEN\\10.TMP\\10 (" + gen + "/10.TMP/10): Not a directory"},
      {"replacement of a directory", [&] { return replacement.Begin("C:\\PCB\\GEN\\sub"); },
       kAccessDenied, "x C:\\PCB\\GEN\\sub (" + gen + "/SUB): Is a directory"},
      {"replacement on an unmapped drive", [&] { return replacement.Begin("q:10"); }, kPathNotFound,
       "x q:10 (drive Q: not mapped): set TOVRIN_DRIVE_Q to the directory of drive Q:"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.operation(), c.error);
    const FileFailure failure =
        std::string(c.what).starts_with("replacement") ? replacement.failure() : file.failure();
    EXPECT_EQ(DescribeFailure("x", failure), c.line);
  }
}

TEST_F(FileFailureTest, AWriteCutShortByAFullDiskKeepsTheReason) {
  DosFile file;
  ASSERT_EQ(file.Resolve("/dev/full"), 0);
  file.Adopt(OpenHostFile("/dev/full", O_WRONLY));
  ASSERT_TRUE(file.is_open());
  std::size_t moved = 1;
  EXPECT_EQ(file.Write("banner", 6, &moved), 0);
  EXPECT_EQ(moved, 0u);
  EXPECT_EQ(DescribeFailure("cannot write", file.failure()),
            "cannot write /dev/full (/dev/full): No space left on device");
}

TEST_F(FileFailureTest, AFailedTextReadStopsWithItsDiagnostic) {
  // The process's own memory at address 0 is a file whose read fails with
  // EIO: a real failed read without a broken disk.
  TextReader reader(ErrorSite{kRuntimeSegment, 0x0A10});
  ASSERT_EQ(reader.Open("/proc/self/mem"), 0);
  std::optional<RunError> stop;
  try {
    reader.ReadLine(10);
  } catch (const RunError& error) {
    stop = error;
  }
  ASSERT_TRUE(stop.has_value());
  EXPECT_EQ(stop->code, kDriveNotReady);
  EXPECT_EQ(stop->diagnostic, "cannot read /proc/self/mem (/proc/self/mem): Input/output error");
}

}  // namespace
}  // namespace tovrin
