// The file layer on Windows, against the system's own calls (under wine
// here): the error table, device names, the drive map's forms, bytes that
// pass untranslated, files that another program holds the way DOSBox
// holds them, and replacements with their temporary files.

#include "runtime/file_host_win32.h"

#include <gtest/gtest.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/dos_file.h"
#include "runtime/dos_lookup.h"
#include "runtime/file_failure.h"
#include "runtime/file_fixture_test.h"
#include "runtime/file_host.h"
#include "runtime/host_texts.h"
#include "runtime/process.h"
#include "runtime/replacement_file.h"
#include "runtime/run_error.h"
#include "runtime/temporary_files.h"
#include "runtime/text_file.h"

namespace tovrin {
namespace {

namespace fs = std::filesystem;

// A file made anew through the host layer and handed to `file`, as a
// replacement hands over its new file.
int CreateForTest(DosFile& file, std::string_view dos_name) {
  // Mirrors the way DosFile::Open reports failure: Resolve turns the DOS name into host_path(),
  // and its error comes back as it is. That path has to be set before file_host::Create can use
  // it.
  if (const int error = file.Resolve(dos_name); error != 0) return error;
  int fd = -1;
  const file_host::Status made = file_host::Create(file.host_path(), &fd);
  // A failed create goes through Fail, so that file.failure().reason carries the host's words just
  // as after a failed Open; the device-name test compares the reason after both calls. On success
  // the DosFile adopts the descriptor, and the test closes it through file.Close().
  if (made.error != 0) return file.Fail(made.error, made.reason);
  file.Adopt(fd);
  return 0;
}

TEST(Win32ErrorTest, OneTableForEverySystemError) {
  struct Case {
    DWORD code;
    int dos_error;
  };
  // Each row pins one system code to its DOS number. The last two rows take the default: 99999 is
  // a code the table doesn't name, and 0 must still give 5, because callers such as CreateForTest
  // take a result of 0 for success.
  const Case kCases[] = {
      {ERROR_FILE_NOT_FOUND, 2},
      {ERROR_PATH_NOT_FOUND, 3},
      {ERROR_INVALID_DRIVE, 3},
      {ERROR_INVALID_NAME, 3},
      {ERROR_DIRECTORY, 3},
      {ERROR_FILENAME_EXCED_RANGE, 3},
      {ERROR_TOO_MANY_OPEN_FILES, 4},
      {ERROR_ACCESS_DENIED, 5},
      {ERROR_SHARING_VIOLATION, 5},
      {ERROR_LOCK_VIOLATION, 5},
      {ERROR_FILE_EXISTS, 5},
      {ERROR_ALREADY_EXISTS, 5},
      {ERROR_DISK_FULL, 5},
      {ERROR_INVALID_PARAMETER, 5},
      {ERROR_NOT_ENOUGH_MEMORY, 5},
      {ERROR_INVALID_HANDLE, 6},
      {ERROR_WRITE_PROTECT, 150},
      {ERROR_NOT_READY, 152},
      {ERROR_CRC, 152},
      {ERROR_GEN_FAILURE, 152},
      {ERROR_IO_DEVICE, 152},
      {ERROR_NO_MEDIA_IN_DRIVE, 152},
      {ERROR_NETNAME_DELETED, 152},
      {ERROR_BAD_NETPATH, 152},
      {ERROR_SEM_TIMEOUT, 152},
      {0, 5},
      {99999, 5},
  };
  for (const Case& c : kCases) {
    // Every row fails at the same source line, so the trace is what tells which code was being
    // looked up.
    SCOPED_TRACE("system error " + std::to_string(c.code));
    EXPECT_EQ(file_host::DosErrorFromSystemError(c.code), c.dos_error);
  }
  // A disk that takes no more is 5 where a file is made and 101 where the
  // replacement's commit meets it: the host says which codes those are.
  for (const DWORD code : {DWORD{ERROR_DISK_FULL}, DWORD{ERROR_HANDLE_DISK_FULL}, DWORD{1295},
                           DWORD{ERROR_FILE_TOO_LARGE}}) {
    SCOPED_TRACE("system error " + std::to_string(code));
    EXPECT_TRUE(file_host::IsDiskFull(code));
    EXPECT_EQ(file_host::DosErrorFromSystemError(code), kAccessDenied);
  }
  // These codes are failures of a different kind or none: ERROR_WRITE_PROTECT has a number of its
  // own (150), and 0 must not be reported as a full disk even though DosErrorFromSystemError gives
  // it 5, the same as ERROR_DISK_FULL.
  for (const DWORD code : {DWORD{ERROR_ACCESS_DENIED}, DWORD{ERROR_WRITE_PROTECT}, DWORD{0}}) {
    EXPECT_FALSE(file_host::IsDiskFull(code));
  }
  EXPECT_FALSE(file_host::SystemMessage(ERROR_FILE_NOT_FOUND).empty());
  // The wording has no final full stop, unlike many of the system's own messages, so it can stand
  // inside a longer sentence.
  EXPECT_NE(file_host::SystemMessage(ERROR_FILE_NOT_FOUND).back(), '.');
}

TEST(Win32DeviceTest, DeviceNamesAnywhereInAPath) {
  // The true rows cover the whole name, an extension (con.txt), blanks before the extension (Aux
  // .TMP), and a device used as a folder on the way (PRN\NEWS). The byte B9 alone is not UTF-8, so
  // COM\xB9 becomes a superscript one by way of the ANSI code page. The false rows are near
  // misses: a longer name (CONSOLE, NULL), a second digit (COM10), no digit (COM), and a bare
  // drive.
  const struct {
    const char* path;
    bool device;
  } kCases[] = {
      {"NUL", true},
      {"D:/DOSBox/C/PCB/GEN/CON", true},
      {"D:/DOSBox/C/PCB/GEN/con.txt", true},
      {"D:/DOSBox/C/PCB/GEN/Aux  .TMP", true},
      {"D:/DOSBox/C/PCB/GEN/COM1", true},
      {"D:/DOSBox/C/PCB/GEN/lpt9.tmp", true},
      {"D:/DOSBox/C/PCB/GEN/COM\xB9", true},
      {"D:\\DOSBox\\C\\PRN\\NEWS", true},
      {"D:/DOSBox/C/PCB/GEN/CONIN$", true},
      {"D:/DOSBox/C/PCB/GEN/CONSOLE", false},
      {"D:/DOSBox/C/PCB/GEN/COM10", false},
      {"D:/DOSBox/C/PCB/GEN/COM", false},
      {"D:/DOSBox/C/PCB/GEN/NULL", false},
      {"D:/DOSBox/C/PCB/GEN/10", false},
      {"D:/DOSBox/C/PCB/GEN/NEWS.TMP", false},
      {"C:", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(file_host::NamesDevice(c.path), c.device);
  }
}

// The ground for the tests that go through DOS names. Once MapDriveC(WindowsDir()) has run,
// "C:\\GEN\\NEWS" and dir_ + "/GEN/NEWS" are the same file, so a test can act through the file
// layer and check the result directly on the host, or the other way round. The mapping is a
// variable of the whole process, so a test that uses drive C: sets it first instead of relying on
// an earlier test.
class Win32FileTest : public TemporaryDirectoryTest {
 protected:
  // The folder as a sysop would write it for the drive map.
  std::string WindowsDir() const { return fs::path(dir_).make_preferred().string(); }
  // The final 1 lets a new root overwrite the one before it, which the loop over several spellings
  // of the root depends on.
  void MapDriveC(const std::string& root) { ::setenv("TOVRIN_DRIVE_C", root.c_str(), 1); }

  // Holds the file as the C runtime's fopen does, and so DOSBox: reading,
  // with reading and writing shared but not deletion.
  static HANDLE HoldLikeDosBox(const std::string& path) {
    // Leaving out FILE_SHARE_DELETE is the point: while this handle is open, the system refuses to
    // rename, replace or delete the file, but another program may still open it for writing. The
    // caller owns the handle, checks it against INVALID_HANDLE_VALUE and closes it, or the file
    // can't be removed afterwards.
    return CreateFileW(fs::path(path).wstring().c_str(), GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
  }
};

TEST_F(Win32FileTest, TheDriveMapTakesEitherSlashAndAFinalSeparator) {
  MakeFile("PCB/GEN/NEWS", "news");
  std::string slashed = WindowsDir();
  for (char& c : slashed) {
    if (c == '\\') c = '/';
  }
  // Five spellings of one folder: backslashes or slashes throughout, each without and with a final
  // separator, and slashes ended by a backslash. A root joined carelessly would give a doubled
  // separator or a mixed path in failure().resolved, which is compared exactly below.
  for (const std::string& root :
       {WindowsDir(), WindowsDir() + "\\", slashed, slashed + "/", slashed + "\\"}) {
    SCOPED_TRACE(root);
    MapDriveC(root);
    DosFile file;
    ASSERT_EQ(file.Open("C:\\PCB\\GEN\\NEWS", kOpenReadOnly), 0);
    char bytes[8];
    std::size_t moved = 0;
    EXPECT_EQ(file.Read(bytes, sizeof bytes, &moved), 0);
    EXPECT_EQ(std::string(bytes, moved), "news");
    // Shown the way Windows writes paths.
    EXPECT_EQ(file.failure().resolved, WindowsDir() + "\\PCB\\GEN\\NEWS");
    EXPECT_EQ(file.Close(), 0);
  }
  ::unsetenv("TOVRIN_DRIVE_C");
  DosFile file;
  // The same name that opened a moment ago now fails with 3, so the variable is looked up for each
  // open and not remembered from an earlier one. With no host path to show, failure().resolved
  // holds a sentence instead.
  EXPECT_EQ(file.Open("C:\\PCB\\GEN\\NEWS", kOpenReadOnly), kPathNotFound);
  EXPECT_EQ(file.failure().resolved, "drive C: not mapped");
}

TEST_F(Win32FileTest, BytesPassUntranslated) {
  MapDriveC(WindowsDir());
  // Chosen so that text mode would damage it: a lone LF would gain a CR when written, CR LF would
  // lose its CR when read, and 1A would end the reading early. Any of these changes the length or
  // the comparison below.
  const std::string bytes = "line\r\nbare\nfeed\r\r\n\x1A after\n";
  DosFile file;
  ASSERT_EQ(CreateForTest(file, "C:\\BYTES"), 0);
  std::size_t moved = 0;
  ASSERT_EQ(file.Write(bytes.data(), bytes.size(), &moved), 0);
  EXPECT_EQ(moved, bytes.size());
  ASSERT_EQ(file.Close(), 0);
  EXPECT_EQ(ReadFile(dir_ + "/BYTES"), bytes);

  ASSERT_EQ(file.Open("C:\\BYTES", kOpenReadOnly), 0);
  std::uint64_t size = 0;
  EXPECT_EQ(file.Size(&size), 0);
  EXPECT_EQ(size, bytes.size());
  char back[64];
  // Offsets count from 0: "line" takes 0 to 3, so three bytes from 4 are CR, LF and the "b" of
  // "bare".
  EXPECT_EQ(file.ReadAt(4, back, 3, &moved), 0);
  EXPECT_EQ(std::string(back, moved), "\r\nb");
  // The positioned read left the position at the start.
  EXPECT_EQ(file.Read(back, sizeof back, &moved), 0);
  EXPECT_EQ(std::string(back, moved), bytes);
  // At the end of the file a read succeeds and moves 0 bytes; callers tell the end by the count,
  // not by an error.
  EXPECT_EQ(file.Read(back, sizeof back, &moved), 0);
  EXPECT_EQ(moved, 0u);
  EXPECT_EQ(file.Close(), 0);

  // Text lines: CR LF is the line end, a LF alone is a character.
  TextReader reader(ErrorSite{1, 1});
  ASSERT_EQ(reader.Open("C:\\BYTES"), 0);
  EXPECT_EQ(reader.ReadLine(255), "line");
  EXPECT_EQ(reader.ReadLine(255), "bare\nfeed");
  // The first CR of CR CR LF has already ended "bare\nfeed", so the second CR with its LF ends an
  // empty line. The next byte is 1A, which the reader takes as the end of the text: AtEnd is true
  // although " after" still follows in the file.
  EXPECT_EQ(reader.ReadLine(255), "");
  EXPECT_TRUE(reader.AtEnd());
  EXPECT_EQ(reader.Close(), 0);
}

TEST_F(Win32FileTest, FailuresGiveTheNumbersDosGives) {
  MakeFile("PCB/GEN/NEWS", "news");
  MapDriveC(WindowsDir());
  DosFile file;
  EXPECT_EQ(file.Open("C:\\PCB\\GEN\\MISSING", kOpenReadOnly), kFileNotFound);
  EXPECT_FALSE(file.failure().reason.empty());
  // A missing file in a folder that exists is 2, while a missing folder on the way is 3, both for
  // opening and for creating.
  EXPECT_EQ(file.Open("C:\\PCB\\NODIR\\NEWS", kOpenReadOnly), kPathNotFound);
  EXPECT_EQ(CreateForTest(file, "C:\\PCB\\NODIR\\NEWS"), kPathNotFound);
  // GEN exists but is a folder, so this is 5 and not 2 or 3: the path was found, and it can't be
  // used as a file.
  EXPECT_EQ(file.Open("C:\\PCB\\GEN", kOpenReadOnly), kAccessDenied);
  EXPECT_EQ(CreateForTest(file, "C:\\PCB\\GEN"), kAccessDenied);
  // The reason names the offending component and not the whole path, and keeps its case. The
  // device is added in brackets where an extension hides it (CON.TMP), and trailing blanks are
  // dropped ("aux " is shown as aux). The last row has the device as a folder, with an ordinary
  // file name after it.
  const struct {
    const char* dos_name;
    const char* reason;
  } kDevices[] = {
      {"C:\\PCB\\GEN\\NUL", "NUL is a device name on Windows, never a file's"},
      {"C:\\PCB\\GEN\\CON.TMP", "CON.TMP is a device name on Windows (CON), never a file's"},
      {"C:\\COM1", "COM1 is a device name on Windows, never a file's"},
      {"C:\\PCB\\aux \\NEWS", "aux is a device name on Windows, never a file's"},
  };
  for (const auto& device : kDevices) {
    SCOPED_TRACE(device.dos_name);
    EXPECT_EQ(file.Open(device.dos_name, kOpenReadOnly), kAccessDenied);
    EXPECT_EQ(file.failure().reason, device.reason);
    EXPECT_EQ(CreateForTest(file, device.dos_name), kAccessDenied);
    EXPECT_EQ(file.failure().reason, device.reason);
  }
  // After a run of failed opens and creates the object holds no descriptor, so closing it is
  // refused with 6 instead of touching some other handle.
  EXPECT_FALSE(file.is_open());
  EXPECT_EQ(file.Close(), kInvalidHandle);
}

TEST_F(Win32FileTest, AReadOnlyFileIsReadOnly) {
  MakeFile("NEWS", "news");
  MapDriveC(WindowsDir());
  const std::wstring path = fs::path(dir_ + "/NEWS").wstring();
  ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY));
  // Wine keeps the attribute as the Linux file's write permission, which
  // does not hold back root.
  const HANDLE probe = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  // The probe changes nothing in the file: it opens what exists and writes no bytes. If it gets
  // write access, the attribute has no force for this account and the refusals below could not be
  // expected.
  if (probe != INVALID_HANDLE_VALUE) {
    CloseHandle(probe);
    // Windows refuses to delete a read-only file, so the attribute comes off before the temporary
    // directory is removed, on this way out as well as at the end of the test.
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    GTEST_SKIP() << "this system lets the account write read-only files";
  }
  DosFile file;
  EXPECT_EQ(CreateForTest(file, "C:\\NEWS"), kAccessDenied);
  EXPECT_EQ(file.Open("C:\\NEWS", kOpenReadOnly), 0);
  EXPECT_EQ(file.Close(), 0);
  // The plan agrees with the failed create: a read-only target is refused, not passed by through
  // putting a new file under its name.
  EXPECT_EQ(PlanReplacement("C:\\NEWS").way, ReplacementPlan::Way::kRefused);
  SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(Win32FileTest, AFileThatAnotherProgramHolds) {
  MakeFile("GEN/NEWS", "old");
  MapDriveC(WindowsDir());
  // Held as DOSBox holds it: read with 42h, and created anew.
  const HANDLE held = HoldLikeDosBox(dir_ + "/GEN/NEWS");
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  DosFile file;
  EXPECT_EQ(file.Open("C:\\GEN\\NEWS", kOpenReadOnly), 0);
  EXPECT_EQ(file.Close(), 0);
  // This create empties a file that another handle has open, which works because that handle
  // shares writing.
  EXPECT_EQ(CreateForTest(file, "C:\\GEN\\NEWS"), 0);
  EXPECT_EQ(file.Close(), 0);
  CloseHandle(held);

  // Held against writers: a create is refused with 5, a read goes on.
  const HANDLE locked =
      CreateFileW(fs::path(dir_ + "/GEN/NEWS").wstring().c_str(), GENERIC_READ, FILE_SHARE_READ,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(locked, INVALID_HANDLE_VALUE);
  // This handle shares reading alone, so an open that asks for writing meets
  // ERROR_SHARING_VIOLATION, which the table turns into 5. The read below asks for nothing that
  // the holder withholds.
  EXPECT_EQ(CreateForTest(file, "C:\\GEN\\NEWS"), kAccessDenied);
  EXPECT_EQ(file.Open("C:\\GEN\\NEWS", kOpenReadOnly), 0);
  EXPECT_EQ(file.Close(), 0);
  CloseHandle(locked);
}

TEST_F(Win32FileTest, AReaderHereNeverStopsAReplacement) {
  MakeFile("GEN/NEWS", "old");
  MapDriveC(WindowsDir());
  DosFile reader;
  ASSERT_EQ(reader.Open("C:\\GEN\\NEWS", kOpenReadOnly), 0);
  // Deletion is shared: the file can be renamed away and deleted meanwhile.
  const std::wstring path = fs::path(dir_ + "/GEN/NEWS").wstring();
  const std::wstring moved = fs::path(dir_ + "/GEN/NEWS.OLD").wstring();
  // Renaming needs delete access, which the system grants only if every open handle shares
  // deletion. The call would fail here if DosFile opened its files the way HoldLikeDosBox does.
  EXPECT_TRUE(MoveFileExW(path.c_str(), moved.c_str(), 0));
  EXPECT_TRUE(DeleteFileW(moved.c_str()));
  char bytes[8];
  std::size_t count = 0;
  // Deleting a file that is open takes away its name; the content stays until the last handle
  // closes. So the reader finishes with the old text and sees neither an error nor a mixture.
  EXPECT_EQ(reader.Read(bytes, sizeof bytes, &count), 0);
  EXPECT_EQ(std::string(bytes, count), "old");
  EXPECT_EQ(reader.Close(), 0);
}

// Adds a complete replacement in one call, and a way to make a file look old. The tests below use
// Replace where only the outcome matters, and spell out Begin, Write and Commit where they look at
// the state in between.
class Win32ReplacementTest : public Win32FileTest {
 protected:
  // A replacement of `name` with `content`, committed alone.
  int Replace(const char* name, const std::string& content, InPlace in_place) {
    // The order is fixed: Begin plans and makes the temporary file, Write fills it, Commit puts it
    // in place. The first error ends the sequence and is returned; the object then goes out of
    // scope uncommitted, which drops its temporary file, so a test can check the folder for
    // leftovers right after a failure.
    ReplacementFile replacement(in_place);
    if (const int error = replacement.Begin(name); error != 0) return error;
    std::size_t moved = 0;
    if (const int error = replacement.Write(content.data(), content.size(), &moved); error != 0) {
      return error;
    }
    return replacement.Commit();
  }
  // Sets the file's last write `minutes` back.
  void Age(const std::string& relative, int minutes) {
    // Setting a time needs no more than FILE_WRITE_ATTRIBUTES, and sharing everything keeps this
    // short visit from being refused by other handles or refusing them.
    const HANDLE handle =
        CreateFileW(fs::path(dir_ + "/" + relative).wstring().c_str(), FILE_WRITE_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER time;
    time.LowPart = now.dwLowDateTime;
    time.HighPart = now.dwHighDateTime;
    // FILETIME counts units of 100 nanoseconds, 10,000,000 to the second. Eleven minutes are 11 *
    // 60 * 10,000,000 = 6,600,000,000 units, more than 32 bits hold, hence the cast before the
    // multiplication. Subtracting from QuadPart carries the borrow from the low half into the high
    // one.
    time.QuadPart -= static_cast<ULONGLONG>(minutes) * 60 * 10'000'000;
    FILETIME then{time.LowPart, time.HighPart};
    EXPECT_TRUE(SetFileTime(handle, nullptr, nullptr, &then));
    CloseHandle(handle);
  }
};

TEST_F(Win32ReplacementTest, ReplacesWholeAndLeavesNoTemporaryFile) {
  // The old content is far longer than the five new bytes, so any part of it left behind by the
  // replacement would show in the comparison at the end.
  MakeFile("GEN/NEWS", std::string(5000, 'o'));
  MapDriveC(WindowsDir());
  for (const char* name : {"C:\\GEN\\NEWS", "C:\\GEN\\FRESH"}) {
    SCOPED_TRACE(name);
    ReplacementFile replacement;
    ASSERT_EQ(replacement.Begin(name), 0);
    // The two passes take the two ways of a plan: NEWS exists and is replaced, FRESH doesn't and
    // is created. Both go through a temporary file.
    EXPECT_EQ(replacement.way(), std::string(name) == "C:\\GEN\\NEWS"
                                     ? ReplacementPlan::Way::kReplaced
                                     : ReplacementPlan::Way::kCreated);
    ASSERT_FALSE(replacement.temporary_path().empty());
    // The temporary file's name is a dot, the target's name, ".tovrin-" and a six-digit number. No
    // other temporary file of that target is there, so the number is 0.
    EXPECT_EQ(fs::path(replacement.temporary_path()).filename().string(),
              std::string(".") + (std::string(name) == "C:\\GEN\\NEWS" ? "NEWS" : "FRESH") +
                  ".tovrin-000000");
    // NEWS and the temporary file beside it.
    EXPECT_EQ(Entries("GEN").size(), 2u);
    std::size_t moved = 0;
    ASSERT_EQ(replacement.Write("new\r\n", 5, &moved), 0);
    // The old file stays as it was until the commit.
    if (std::string(name) == "C:\\GEN\\NEWS") {
      EXPECT_EQ(ReadFile(dir_ + "/GEN/NEWS"), std::string(5000, 'o'));
    }
    ASSERT_EQ(replacement.Commit(CommitSync::kSyncToDisk), 0);
  }
  EXPECT_EQ(ReadFile(dir_ + "/GEN/NEWS"), "new\r\n");
  EXPECT_EQ(ReadFile(dir_ + "/GEN/FRESH"), "new\r\n");
  EXPECT_EQ(Entries("GEN"), (std::vector<std::string>{"FRESH", "NEWS"}));
}

TEST_F(Win32ReplacementTest, ABatchPutsEveryFileInPlace) {
  MakeFile("GEN/10", "old 10");
  MakeFile("GEN/20", "old 20");
  MapDriveC(WindowsDir());
  ReplacementBatch batch;
  for (const char* name : {"C:\\GEN\\10", "C:\\GEN\\20", "C:\\GEN\\110"}) {
    ReplacementFile replacement(InPlace::kWhereNeeded);
    ASSERT_EQ(replacement.Begin(name), 0);
    const std::string content = std::string("new ") + name;
    std::size_t moved = 0;
    ASSERT_EQ(replacement.Write(content.data(), content.size(), &moved), 0);
    // The local object ends with each pass, yet its file has to last until the batch commits. Add
    // therefore takes the finished temporary file over, and the object's destructor must no longer
    // remove it.
    ASSERT_EQ(batch.Add(replacement), 0);
  }
  // Nothing is in place before the commit.
  EXPECT_EQ(ReadFile(dir_ + "/GEN/10"), "old 10");
  std::size_t committed = 0;
  ASSERT_EQ(batch.Commit(&committed), 0);
  // The count covers replaced and newly created files alike: 10 and 20 were there before, 110 was
  // not.
  EXPECT_EQ(committed, 3u);
  EXPECT_EQ(ReadFile(dir_ + "/GEN/10"), "new C:\\GEN\\10");
  EXPECT_EQ(ReadFile(dir_ + "/GEN/110"), "new C:\\GEN\\110");
  // Names are compared as text, so 110 stands between 10 and 20.
  EXPECT_EQ(Entries("GEN"), (std::vector<std::string>{"10", "110", "20"}));
}

TEST_F(Win32ReplacementTest, AnAbandonedReplacementLeavesTheOldFile) {
  MakeFile("GEN/NEWS", "old");
  MapDriveC(WindowsDir());
  {
    // The inner block ends without a Commit, so the destructor is what has to remove the temporary
    // file.
    ReplacementFile replacement;
    ASSERT_EQ(replacement.Begin("C:\\GEN\\NEWS"), 0);
    std::size_t moved = 0;
    ASSERT_EQ(replacement.Write("new", 3, &moved), 0);
  }
  EXPECT_EQ(ReadFile(dir_ + "/GEN/NEWS"), "old");
  EXPECT_EQ(Entries("GEN"), std::vector<std::string>{"NEWS"});
}

TEST_F(Win32ReplacementTest, ATargetThatDosBoxHoldsIsRewrittenInPlace) {
  MakeFile("GEN/NEWS", std::string(3000, 'o'));
  MapDriveC(WindowsDir());
  const HANDLE held = HoldLikeDosBox(dir_ + "/GEN/NEWS");
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  std::vector<std::string> notices;
  // The callback is called for a folder where a file had to be rewritten in place, with the
  // reason; the test collects the calls to check their number and wording.
  ReplacementBatch batch(CommitSync::kSyncToDisk,
                         [&](const std::string& directory, const std::string& reason) {
                           notices.push_back(directory + ": " + reason);
                         });
  // The holder shares writing but not deletion, so a new file can't take the name, while the old
  // one can still be written. kWhereNeeded permits that second way.
  ReplacementFile replacement(InPlace::kWhereNeeded);
  ASSERT_EQ(replacement.Begin("C:\\GEN\\NEWS"), 0);
  std::size_t moved = 0;
  ASSERT_EQ(replacement.Write("shorter", 7, &moved), 0);
  ASSERT_EQ(batch.Add(replacement), 0);
  std::size_t committed = 0;
  ASSERT_EQ(batch.Commit(&committed), 0);
  // The reader, still holding the file, reads the new content from it.
  char bytes[16];
  DWORD got = 0;
  OVERLAPPED at = {};
  // The leading :: picks the system's ReadFile over the helper of the same name. The OVERLAPPED
  // structure of zeros gives offset 0, so the read starts at the beginning wherever the handle's
  // position is.
  ASSERT_TRUE(::ReadFile(held, bytes, sizeof bytes, &got, &at));
  // Getting exactly 7 bytes shows that the file was cut as well as overwritten; otherwise the rest
  // of the 3000 old characters would follow.
  EXPECT_EQ(std::string(bytes, got), "shorter");
  CloseHandle(held);
  EXPECT_EQ(ReadFile(dir_ + "/GEN/NEWS"), "shorter");
  EXPECT_EQ(Entries("GEN"), std::vector<std::string>{"NEWS"});
  ASSERT_EQ(notices.size(), 1u);
  // The text begins with a drive such as "D:", whose colon is at index 1. Searching from index 2
  // skips it and finds the colon that separates the folder from the reason.
  EXPECT_EQ(notices[0].substr(0, notices[0].find(':', 2)), WindowsDir() + "\\GEN");
  EXPECT_NE(notices[0].find("DOSBox"), std::string::npos) << notices[0];
}

TEST_F(Win32ReplacementTest, ATargetHeldIsNeverRewrittenWhereThatIsNotAllowed) {
  MakeFile("TOVRIN.CFG", "old");
  MapDriveC(WindowsDir());
  const HANDLE held = HoldLikeDosBox(dir_ + "/TOVRIN.CFG");
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  // Neither way is open: the holder doesn't share deletion, so the name can't be taken over, and
  // kNever rules out writing into the file. The result is 5 with the old content whole and no
  // temporary file left.
  EXPECT_EQ(Replace("C:\\TOVRIN.CFG", "new", InPlace::kNever), kAccessDenied);
  CloseHandle(held);
  EXPECT_EQ(ReadFile(dir_ + "/TOVRIN.CFG"), "old");
  EXPECT_EQ(Entries(""), std::vector<std::string>{"TOVRIN.CFG"});
  // Let go, it is replaced.
  EXPECT_EQ(Replace("C:\\TOVRIN.CFG", "new", InPlace::kNever), 0);
  EXPECT_EQ(ReadFile(dir_ + "/TOVRIN.CFG"), "new");
}

TEST_F(Win32ReplacementTest, ATargetHeldAgainstWritersIsRefused) {
  MakeFile("GEN/NEWS", "old");
  MapDriveC(WindowsDir());
  const HANDLE locked =
      CreateFileW(fs::path(dir_ + "/GEN/NEWS").wstring().c_str(), GENERIC_READ, FILE_SHARE_READ,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(locked, INVALID_HANDLE_VALUE);
  // With reading alone shared, the target can be neither renamed over nor written, so even
  // kWhereNeeded doesn't help. The plan already finds this out, before a replacement is begun.
  EXPECT_EQ(PlanReplacement("C:\\GEN\\NEWS").way, ReplacementPlan::Way::kRefused);
  EXPECT_EQ(Replace("C:\\GEN\\NEWS", "new", InPlace::kWhereNeeded), kAccessDenied);
  CloseHandle(locked);
  EXPECT_EQ(ReadFile(dir_ + "/GEN/NEWS"), "old");
  EXPECT_EQ(Entries("GEN"), std::vector<std::string>{"NEWS"});
}

TEST_F(Win32ReplacementTest, AFileOfSeveralNamesIsRewrittenInPlace) {
  MakeFile("GEN/NEWS", "old");
  // Both names now lead to one file. Putting a new file under NEWS would part them and leave NEWSG
  // with the old content, which is why the plan chooses to write into the file.
  ASSERT_TRUE(CreateHardLinkW(fs::path(dir_ + "/GEN/NEWSG").wstring().c_str(),
                              fs::path(dir_ + "/GEN/NEWS").wstring().c_str(), nullptr));
  MapDriveC(WindowsDir());
  const ReplacementPlan plan = PlanReplacement("C:\\GEN\\NEWS");
  EXPECT_EQ(plan.way, ReplacementPlan::Way::kRewrittenInPlace);
  EXPECT_EQ(plan.links, 2u);
  EXPECT_EQ(Replace("C:\\GEN\\NEWS", "new", InPlace::kWhereNeeded), 0);
  EXPECT_EQ(ReadFile(dir_ + "/GEN/NEWSG"), "new");
  // Where no rewrite is allowed, a new file takes the name.
  EXPECT_EQ(PlanReplacement("C:\\GEN\\NEWS", InPlace::kNever).way, ReplacementPlan::Way::kReplaced);
  EXPECT_EQ(Replace("C:\\GEN\\NEWS", "newer", InPlace::kNever), 0);
  EXPECT_EQ(ReadFile(dir_ + "/GEN/NEWS"), "newer");
  // With kNever the link is given up: NEWS is a new file holding "newer", and NEWSG keeps the
  // former one with the content of the rewrite before.
  EXPECT_EQ(ReadFile(dir_ + "/GEN/NEWSG"), "new");
}

TEST_F(Win32ReplacementTest, PlansAndRefusals) {
  MakeFile("GEN/NEWS", "old");
  MakeFile("GEN/SUB/x");
  MapDriveC(WindowsDir());
  // The refused rows differ in cause: 5 where the name exists but can't be a file (a folder, a
  // device, with or without extension), 3 where the way to it fails (no such folder, a file used
  // as a folder, no name after the last separator, a drive without a mapping).
  const struct {
    const char* name;
    ReplacementPlan::Way way;
    int error;
  } kCases[] = {
      {"C:\\GEN\\NEWS", ReplacementPlan::Way::kReplaced, 0},
      {"C:\\GEN\\NEW", ReplacementPlan::Way::kCreated, 0},
      {"C:\\GEN\\SUB", ReplacementPlan::Way::kRefused, kAccessDenied},
      {"C:\\GEN\\NUL", ReplacementPlan::Way::kRefused, kAccessDenied},
      {"C:\\GEN\\AUX.TMP", ReplacementPlan::Way::kRefused, kAccessDenied},
      {"C:\\NODIR\\NEWS", ReplacementPlan::Way::kRefused, kPathNotFound},
      {"C:\\GEN\\NEWS\\X", ReplacementPlan::Way::kRefused, kPathNotFound},
      {"C:\\GEN\\", ReplacementPlan::Way::kRefused, kPathNotFound},
      {"Q:\\NEWS", ReplacementPlan::Way::kRefused, kPathNotFound},
  };
  ::unsetenv("TOVRIN_DRIVE_Q");
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const ReplacementPlan plan = PlanReplacement(c.name);
    EXPECT_EQ(plan.way, c.way);
    EXPECT_EQ(plan.error, c.error);
    ReplacementFile replacement;
    // Begin must give the same answer as the plan. Where it succeeds, the uncommitted object drops
    // its temporary file at the end of the pass.
    EXPECT_EQ(replacement.Begin(c.name), c.error);
  }
  // Neither NEW nor any temporary file is here, so planning and beginning without a commit leave
  // the folder as it was.
  EXPECT_EQ(Entries("GEN"), (std::vector<std::string>{"NEWS", "SUB"}));
}

TEST_F(Win32ReplacementTest, LaterRunsSweepWhatADeadRunLeft) {
  MakeFile("GEN/NEWS", "old");
  // Temporaries of dead runs, which no one holds, whatever their age: one
  // written eleven minutes ago, one a minute ago; and an old one that a
  // live run holds.
  MakeFile("GEN/.NEWS.tovrin-000000", "dead");
  MakeFile("GEN/.NEWS.tovrin-000001", "recent");
  MakeFile("GEN/.NEWS.tovrin-000002", "live");
  // The six characters after ".tovrin-" are not a number, so this file doesn't count as one of the
  // program's own and must outlast the sweep, though it is old and held by no one.
  MakeFile("GEN/.NEWS.tovrin-AbC123", "not a temporary's name");
  Age("GEN/.NEWS.tovrin-000000", 11);
  Age("GEN/.NEWS.tovrin-000001", 1);
  Age("GEN/.NEWS.tovrin-000002", 11);
  Age("GEN/.NEWS.tovrin-AbC123", 11);
  // Standing in for a run at work, this handle doesn't share deletion, so the sweep can't remove
  // the file. It stays open until after the commit.
  const HANDLE live = CreateFileW(fs::path(dir_ + "/GEN/.NEWS.tovrin-000002").wstring().c_str(),
                                  GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(live, INVALID_HANDLE_VALUE);
  MapDriveC(WindowsDir());
  ReplacementFile replacement;
  ASSERT_EQ(replacement.Begin("C:\\GEN\\NEWS"), 0);
  // The lowest free name.
  EXPECT_EQ(fs::path(replacement.temporary_path()).filename().string(), ".NEWS.tovrin-000000");
  std::size_t moved = 0;
  ASSERT_EQ(replacement.Write("new", 3, &moved), 0);
  ASSERT_EQ(replacement.Commit(), 0);
  CloseHandle(live);
  EXPECT_EQ(ReadFile(dir_ + "/GEN/NEWS"), "new");
  // 000001 is gone although only a minute old: being held decides here, not age. 000002 was held,
  // and AbC123 is no temporary file's name.
  EXPECT_EQ(Entries("GEN"),
            (std::vector<std::string>{".NEWS.tovrin-000002", ".NEWS.tovrin-AbC123", "NEWS"}));
}

// A temporary that no one holds is a dead run's, and its name can be had at
// once; one that a run holds (deletion not shared) is live, however old.
// Where locks are not shared (a network drive), a free one counts only
// once ten minutes old. NameAvailable looks and changes nothing.
TEST_F(Win32ReplacementTest, ATemporaryNoRunHoldsIsDeadAndItsNameCanBeHad) {
  // Every number that a target can have is taken and held, so no name is available and a sweep has
  // nothing to remove until one handle closes.
  std::vector<HANDLE> held;
  for (int number = 0; number < temporary_files::kNamesPerTarget; ++number) {
    const std::string name = "GEN/" + temporary_files::TemporaryName("NEWS", number);
    MakeFile(name, "a run's");
    held.push_back(CreateFileW(fs::path(dir_ + "/" + name).wstring().c_str(), GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_NE(held.back(), INVALID_HANDLE_VALUE);
  }
  const std::string gen = dir_ + "/GEN";
  EXPECT_FALSE(temporary_files::NameAvailable(gen, "NEWS", 0));
  EXPECT_EQ(temporary_files::SweepDead(gen, "NEWS", 0), 0);
  CloseHandle(held[5]);  // its run ends
  // With kNotShared a file that can be opened proves nothing about a holder elsewhere, so its age
  // decides, and this one was written moments ago. The same file counts as dead in the next check,
  // where locks are taken at their word.
  EXPECT_FALSE(
      temporary_files::NameAvailable(gen, "NEWS", 0, temporary_files::LockSharing::kNotShared))
      << "written just now, it may be another machine's";
  EXPECT_TRUE(temporary_files::NameAvailable(gen, "NEWS", 0));
  // GEN holds nothing but these temporary files, so 8 is the number of names a target has, with
  // the released one still among them.
  EXPECT_EQ(Entries("GEN").size(), 8u) << "looking changed nothing";
  EXPECT_EQ(temporary_files::SweepDead(gen, "NEWS", 0, temporary_files::LockSharing::kNotShared),
            0);
  // The result is the number of files removed: just the one whose handle was closed, number 5.
  EXPECT_EQ(temporary_files::SweepDead(gen, "NEWS", 0), 1);
  EXPECT_FALSE(fs::exists(dir_ + "/GEN/" + temporary_files::TemporaryName("NEWS", 5)));
  for (std::size_t k = 0; k < held.size(); ++k) {
    // Handle 5 is closed already; closing it a second time could hit a handle that has since been
    // given the same value.
    if (k != 5) CloseHandle(held[k]);
  }
}

TEST_F(Win32ReplacementTest, ALiveTemporaryCannotBeTakenAway) {
  MakeFile("GEN/NEWS", "old");
  MapDriveC(WindowsDir());
  ReplacementFile replacement;
  ASSERT_EQ(replacement.Begin("C:\\GEN\\NEWS"), 0);
  const std::wstring temporary = fs::path(replacement.temporary_path()).wstring();
  // The replacement keeps its temporary file open without sharing deletion, the same sign of life
  // that the sweep goes by. Deleting and renaming from outside are both refused, but the commit
  // below still puts the file in place.
  EXPECT_FALSE(DeleteFileW(temporary.c_str()));
  EXPECT_FALSE(MoveFileExW(temporary.c_str(), fs::path(dir_ + "/GEN/X").wstring().c_str(), 0));
  std::size_t moved = 0;
  ASSERT_EQ(replacement.Write("new", 3, &moved), 0);
  ASSERT_EQ(replacement.Commit(), 0);
  EXPECT_EQ(ReadFile(dir_ + "/GEN/NEWS"), "new");
}

TEST_F(Win32ReplacementTest, TheEndCleanupRemovesTheTemporaryFile) {
  MakeFile("GEN/NEWS", "old");
  MapDriveC(WindowsDir());
  ReplacementFile replacement;
  ASSERT_EQ(replacement.Begin("C:\\GEN\\NEWS"), 0);
  ASSERT_FALSE(replacement.temporary_path().empty());
  // The cleanup reaches the unfinished file without being handed the object, which is still alive
  // here. Abandon afterwards must cope with a file already marked for removal.
  RemoveUnfinishedReplacements();
  // Deleted once its handle closes: at the process's end, or here.
  replacement.Abandon();
  EXPECT_EQ(Entries("GEN"), std::vector<std::string>{"NEWS"});
  EXPECT_EQ(ReadFile(dir_ + "/GEN/NEWS"), "old");
}

TEST(Win32PathTest, Utf8InsideUtf16ForTheSystem) {
  // Asks the system what a single byte means in the current ANSI code page, so that the expected
  // values hold on machines with different code pages.
  const auto ansi = [](char byte) {
    wchar_t wide = 0;
    MultiByteToWideChar(CP_ACP, 0, &byte, 1, &wide, 1);
    return std::wstring(1, wide);
  };
  // The ill-formed rows are each wrong in another way: FC starts no character, C0 AF spells "/" in
  // two bytes, ED A0 80 would give D800, F4 90 80 80 would give 110000, past the last code point
  // 10FFFF, and D0 lacks its second byte. In the well-formed F0 9F 93 9E the code point is 1F4DE,
  // which UTF-16 splits into D83D and DCDE.
  const struct {
    std::string text;
    std::wstring wide;
  } kCases[] = {
      {"GEN/NEWS", L"GEN/NEWS"},
      {"\xD0\x94\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB0", L"\x0414\x043E\x0441\x043A\x0430"},  // Доска
      {"\xE6\x8E\xB2\xE7\xA4\xBA\xE6\x9D\xBF", L"\x63B2\x793A\x677F"},                  // 掲示板
      {"B\xC3\xBCrger", L"B\x00FCrger"},                                                // Bürger
      {"\xF0\x9F\x93\x9E", L"\xD83D\xDCDE"},  // beyond the first plane: a surrogate pair
      // No UTF-8: each byte in the ANSI code page, as DOSBox passes it.
      {"B\xFCrger", L"B" + ansi('\xFC') + L"rger"},
      {"\xC0\xAF", ansi('\xC0') + ansi('\xAF')},                     // an overlong "/"
      {"\xED\xA0\x80", ansi('\xED') + ansi('\xA0') + ansi('\x80')},  // a surrogate
      {"\xF4\x90\x80\x80", ansi('\xF4') + ansi('\x90') + ansi('\x80') + ansi('\x80')},
      {"\xD0", ansi('\xD0')},  // cut short
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(file_host::Utf16(c.text), c.wide);
    // The way back is checked for well-formed text only: a byte taken through the ANSI code page
    // returns as the UTF-8 form of its character, not as the byte. FC, C0, ED and F4 occur just in
    // the ill-formed rows, but D0 also begins Cyrillic letters, so the row cut short is excluded
    // by its whole text.
    if (c.text.find_first_of("\xFC\xC0\xED\xF4") == std::string::npos && c.text != "\xD0") {
      EXPECT_EQ(file_host::Utf8(c.wide), c.text);
    }
  }
}

TEST(Win32PathTest, LongPathsAndTheExtendedForm) {
  // 3 + 120 + 1 + 130 + 5 = 259 characters: past the 248 at which the extended form begins.
  const std::string deep = "D:/" + std::string(120, 'a') + "/" + std::string(130, 'b') + "/NEWS";
  const std::wstring deep_wide =
      L"D:\\" + std::wstring(120, L'a') + L"\\" + std::wstring(130, L'b') + L"\\NEWS";
  // The rows cross the two reasons for the extended form, length and being given in it, with
  // drives and network shares. In the third, "C/./PCB/../GEN" comes down to C\GEN. A share's two
  // leading backslashes give way to \\?\UNC\, and ShownPath restores them; the last row has 13 +
  // 250 = 263 characters.
  const struct {
    std::string path;
    std::wstring wide;
    std::string shown;
  } kCases[] = {
      {"D:/DOSBox/C/PCB/GEN/10", L"D:\\DOSBox\\C\\PCB\\GEN\\10", "D:\\DOSBox\\C\\PCB\\GEN\\10"},
      {deep, L"\\\\?\\" + deep_wide,
       "D:\\" + std::string(120, 'a') + "\\" + std::string(130, 'b') + "\\NEWS"},
      {"//?/D:/DOSBox/C/./PCB/../GEN/10", L"\\\\?\\D:\\DOSBox\\C\\GEN\\10",
       "D:\\DOSBox\\C\\GEN\\10"},
      {"\\\\?\\D:\\DOSBox\\C\\GEN\\10", L"\\\\?\\D:\\DOSBox\\C\\GEN\\10", "D:\\DOSBox\\C\\GEN\\10"},
      {"//?/UNC/server/bbs/C/GEN/10", L"\\\\?\\UNC\\server\\bbs\\C\\GEN\\10",
       "\\\\server\\bbs\\C\\GEN\\10"},
      {"//server/bbs/" + std::string(250, 'c'),
       L"\\\\?\\UNC\\server\\bbs\\" + std::wstring(250, L'c'),
       "\\\\server\\bbs\\" + std::string(250, 'c')},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    const std::wstring wide = file_host::WidePath(c.path);
    EXPECT_EQ(wide, c.wide);
    std::string shown = file_host::ShownPath(wide);
    EXPECT_EQ(shown, c.shown);
  }
}

// Folders of any name and any length, from the drive map to the file and
// back into the messages.
class Win32FolderTest : public Win32ReplacementTest {
 protected:
  // The folders beyond MAX_PATH go with the system's own calls, which the
  // temporary directory's removal (std::filesystem) does not make.
  void TearDown() override {
    // The system takes a path in the extended form literally, so it must be absolute and written
    // with backslashes first. This runs before the base class's TearDown, which then finds no
    // overlong paths left.
    RemoveTree(L"\\\\?\\" + fs::absolute(fs::path(dir_)).make_preferred().wstring());
    Win32ReplacementTest::TearDown();
  }
  static void RemoveTree(const std::wstring& path) {
    WIN32_FIND_DATAW entry;
    const HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &entry);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        const std::wstring name = entry.cFileName;
        // These two entries are the folder itself and its parent, and must not be descended into
        // or removed as content.
        if (name == L"." || name == L"..") continue;
        if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
          RemoveTree(path + L"\\" + name);
        } else {
          DeleteFileW((path + L"\\" + name).c_str());
        }
      } while (FindNextFileW(search, &entry));
      // An open search keeps hold of the folder, so it is closed before RemoveDirectoryW, which in
      // turn takes only an empty folder; that is why the content goes first.
      FindClose(search);
    }
    RemoveDirectoryW(path.c_str());
  }
  // The folder `relative` below the test's directory, made with the
  // system's own calls, in the extended form that takes any length.
  std::wstring MakeFolder(const std::wstring& relative) {
    std::wstring path = L"\\\\?\\" + fs::absolute(fs::path(dir_)).make_preferred().wstring();
    std::wstring rest = relative;
    // CreateDirectoryW makes one level at a time, so the path grows by one part in each pass. For
    // "a\b" the first pass makes a and leaves "b"; the second finds no backslash, takes all of it
    // and empties rest, which ends the loop.
    while (!rest.empty()) {
      const std::size_t slash = rest.find(L'\\');
      path += L"\\" + rest.substr(0, slash);
      rest = slash == std::wstring::npos ? std::wstring() : rest.substr(slash + 1);
      if (!CreateDirectoryW(path.c_str(), nullptr)) {
        // A level that is there already is expected, since the tests call this again for a folder
        // below one they have made. Any other error fails the test.
        EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
      }
    }
    return path;
  }
  static std::string ReadWhole(const std::wstring& path) {
    const HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // The text in place of the content makes a missing file show up as a plain mismatch in the
    // caller's comparison.
    if (handle == INVALID_HANDLE_VALUE) return "(not there)";
    char bytes[256];
    DWORD got = 0;
    ::ReadFile(handle, bytes, sizeof bytes, &got, nullptr);
    CloseHandle(handle);
    return std::string(bytes, got);
  }
};

TEST_F(Win32FolderTest, FoldersOfAnyNameAndLength) {
  // Four parts of 60 and three backslashes make 243 characters, to which the test's directory and
  // the file name are added. Each part stays well within what one file name may have.
  const std::wstring long_name = std::wstring(60, L'x') + L"\\" + std::wstring(60, L'y') + L"\\" +
                                 std::wstring(60, L'z') + L"\\" + std::wstring(60, L'w');
  const struct {
    const char* what;
    std::wstring relative;
    bool extended_map;  // the drive map given as \\?\D:\...
  } kCases[] = {
      {"Cyrillic", L"\x0414\x043E\x0441\x043A\x0430", false},
      {"CJK", L"\x63B2\x793A\x677F", false},
      {"Latin-1", L"B\x00FCrger", false},
      {"over MAX_PATH", long_name, false},
      {"over MAX_PATH, mapped as \\\\?\\", long_name, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::wstring folder = MakeFolder(c.relative);
    MakeFolder(c.relative + L"\\GEN");
    // folder begins with the four characters \\?\, which substr(4) cuts off. The plain spelling
    // leaves it to WidePath to add them for a long path; the other hands them in through the drive
    // map.
    std::wstring map = c.extended_map ? folder : folder.substr(4);
    ASSERT_EQ(::setenv("TOVRIN_DRIVE_C", map.c_str(), 1), 0);
    const std::string shown_folder = file_host::Utf8(folder.substr(4));
    // Checks the test data: 12 is the length of "\GEN\MISSING", the longest file path used below,
    // and the long rows must pass the 260 characters of MAX_PATH. For the short rows the bound is
    // 0 and says nothing.
    ASSERT_GT(shown_folder.size() + 12, c.relative == long_name ? 260u : 0u);

    // Made, replaced and read back through the drive map.
    ASSERT_EQ(Replace("C:\\GEN\\NEWS", "first\r\n", InPlace::kWhereNeeded), 0);
    // The first call creates NEWS and this one replaces it with kNever, so both the creation and
    // the taking over of a name are tried at each path length.
    ASSERT_EQ(Replace("C:\\GEN\\NEWS", "second\r\n", InPlace::kNever), 0);
    EXPECT_EQ(ReadWhole(folder + L"\\GEN\\NEWS"), "second\r\n");
    DosFile file;
    ASSERT_EQ(file.Open("C:\\GEN\\NEWS", kOpenReadOnly), 0);
    char bytes[16];
    std::size_t moved = 0;
    EXPECT_EQ(file.Read(bytes, sizeof bytes, &moved), 0);
    EXPECT_EQ(std::string(bytes, moved), "second\r\n");
    EXPECT_EQ(file.Close(), 0);
    // Shown in UTF-8, as Windows writes the folder.
    EXPECT_EQ(AbsoluteHostPath(file.host_path()), shown_folder + "\\GEN\\NEWS");
    EXPECT_EQ(file.Open("C:\\GEN\\MISSING", kOpenReadOnly), kFileNotFound);
    EXPECT_EQ(file.failure().reason, "File not found");
    EXPECT_EQ(AbsoluteHostPath(file.host_path()), shown_folder + "\\GEN\\MISSING");
    // A device's name is shown in its folder, where it was looked for.
    EXPECT_EQ(file.Open("C:\\GEN\\CON", kOpenReadOnly), kAccessDenied);
    EXPECT_EQ(AbsoluteHostPath(file.host_path()), shown_folder + "\\GEN\\CON");
    // Nothing left beside the file.
    WIN32_FIND_DATAW entry;
    const HANDLE search = FindFirstFileW((folder + L"\\GEN\\*").c_str(), &entry);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    std::vector<std::wstring> names;
    do {
      names.push_back(entry.cFileName);
    } while (FindNextFileW(search, &entry));
    FindClose(search);
    std::sort(names.begin(), names.end());
    // Besides the file there are just the two standard entries, so both replacements removed their
    // temporary files in long and non-ASCII folders too.
    EXPECT_EQ(names, (std::vector<std::wstring>{L".", L"..", L"NEWS"}));
  }
}

TEST(Win32ErrorTest, ReasonsInOneWordingForErrorCodes) {
  // What a run, --check and the replacement say for the same cause.
  const struct {
    DWORD code;
    const char* words;
  } kCases[] = {
      {ERROR_FILE_NOT_FOUND, "File not found"},
      {ERROR_PATH_NOT_FOUND, "Path not found"},
      {ERROR_ACCESS_DENIED, "Access denied"},
      {ERROR_SHARING_VIOLATION, "Sharing violation"},
      {ERROR_DISK_FULL, "Disk full"},
      {ERROR_HANDLE_DISK_FULL, "Disk full"},
      {ERROR_WRITE_PROTECT, "Write protected"},
      {ERROR_NOT_READY, "Drive not ready"},
      {ERROR_TOO_MANY_OPEN_FILES, "Too many open files"},
      {ERROR_FILE_EXISTS, "File exists"},
      {ERROR_BROKEN_PIPE, "Broken pipe"},
  };
  // The words tell apart what the DOS number merges: ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION
  // and ERROR_DISK_FULL all give 5. The two codes for a full disk, on the other hand, share one
  // wording.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.words);
    EXPECT_EQ(file_host::SystemMessage(c.code), c.words);
  }
  // ERROR_INVALID_NAME gives 3 like a missing folder, so this wording is how a user can tell that
  // the name itself was the trouble.
  EXPECT_EQ(file_host::SystemMessage(ERROR_INVALID_NAME), "Invalid name");
}

TEST(Win32HelpTest, TheHelpTextsSpeakWindows) {
  for (std::string_view help : {UpdaterHelp(), SetupHelp()}) {
    for (std::string_view linux_word : {"Linux", "/srv", "terminal", "(1)", "directory"}) {
      // The search runs over the whole text, so a listed word may not appear even as part of
      // another one.
      EXPECT_EQ(help.find(linux_word), std::string_view::npos) << linux_word;
    }
    for (std::string_view windows_word :
         {"set TOVRIN_DRIVE_C=C:\\BBS", "folder", "Ctrl-Break", "%ERRORLEVEL%", ".txt"}) {
      EXPECT_NE(help.find(windows_word), std::string_view::npos) << windows_word;
    }
  }
  // The remedies must not send a Windows user to commands of Linux: unix2dos, truncate and chown.
  EXPECT_EQ(LineEndRemedy("TOVRIN.CFG").find("unix2dos"), std::string::npos);
  EXPECT_EQ(CutRemedy("CALLER", 64).find("truncate"), std::string::npos);
  EXPECT_EQ(std::string(WritableRemedy()).find("chown"), std::string::npos);
}

TEST_F(Win32FolderTest, StatTakesFoldersOfAnyNameAndLength) {
  const std::wstring long_name =
      std::wstring(100, L'x') + L"\\" + std::wstring(100, L'y') + L"\\" + std::wstring(100, L'z');
  for (const std::wstring& relative :
       {std::wstring(L"\x0414\x043E\x0441\x043A\x0430"), long_name}) {
    const std::wstring folder = MakeFolder(relative);
    // Stat gets the path without the extended prefix, so it has to deal with the length itself:
    // the long folder alone has 302 characters below the test's directory. The file is made
    // through the extended form, independently of the code under test.
    const std::string path = file_host::Utf8(folder.substr(4));
    const HANDLE handle = CreateFileW((folder + L"\\CALLER").c_str(), GENERIC_WRITE, 0, nullptr,
                                      CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    DWORD put = 0;
    WriteFile(handle, "0123456789", 10, &put, nullptr);
    CloseHandle(handle);
    struct stat status;
    ASSERT_EQ(file_host::Stat(path, &status).error, 0);
    EXPECT_TRUE(S_ISDIR(status.st_mode));
    ASSERT_EQ(file_host::Stat(path + "\\CALLER", &status).error, 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(status.st_size, 10);
    const file_host::Status missing = file_host::Stat(path + "\\MISSING", &status);
    EXPECT_EQ(missing.error, kFileNotFound);
    EXPECT_EQ(missing.reason, "File not found");
    // A missing last part and a missing folder before it are kept apart, 2 and 3, in a long folder
    // as in a short one.
    const file_host::Status no_folder = file_host::Stat(path + "\\NODIR\\CALLER", &status);
    EXPECT_EQ(no_folder.error, kPathNotFound);
    EXPECT_EQ(no_folder.reason, "Path not found");
  }
}

TEST(Win32ProcessTest, AConsoleGetsCharactersWhateverItsCodePage) {
  // A console of the process's own, with a screen buffer to read back.
  FreeConsole();
  // A process can be attached to one console at a time, so the one it had is let go before a new
  // one is asked for.
  if (!AllocConsole()) GTEST_SKIP() << "no console can be made here";
  const HANDLE screen =
      CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, CONSOLE_TEXTMODE_BUFFER, nullptr);
  DWORD mode = 0;
  if (screen == INVALID_HANDLE_VALUE || !GetConsoleMode(screen, &mode)) {
    // wine without a terminal makes a console whose buffers are no consoles
    // (tests/windows_console_e2e.py shows the programs' lines on one).
    FreeConsole();
    GTEST_SKIP() << "the console made here has no screen buffer to write to";
  }
  const std::wstring expected =
      L"Z:\\\x0414\x043E\x0441\x043A\x0430\\\x63B2\x793A\x677F\\B\x00FCrger";
  // Code pages 437 and 850 have no Cyrillic or Chinese characters, so text sent as bytes would be
  // spoiled there. The same result under all three shows that the console receives characters,
  // independent of its output code page.
  for (UINT code_page : {437u, 850u, 65001u}) {
    SCOPED_TRACE(code_page);
    SetConsoleOutputCP(code_page);
    const COORD home = {0, 0};
    SetConsoleCursorPosition(screen, home);
    // The descriptor wraps a handle of its own, which its close closes.
    HANDLE handle = nullptr;
    // _open_osfhandle gives the handle over to the descriptor, and _close closes both. Passing
    // screen itself would leave the next code page without a buffer to write to and read from.
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), screen, GetCurrentProcess(), &handle, 0, FALSE,
                                DUPLICATE_SAME_ACCESS));
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), 0);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(WriteAll(fd,
                         "Z:\\\xD0\x94\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB0\\\xE6\x8E\xB2\xE7\xA4"
                         "\xBA\xE6\x9D\xBF\\B\xC3\xBCrger"));
    _close(fd);
    std::wstring shown(expected.size(), L' ');
    DWORD read = 0;
    EXPECT_TRUE(ReadConsoleOutputCharacterW(screen, shown.data(), static_cast<DWORD>(shown.size()),
                                            home, &read));
    EXPECT_EQ(shown.substr(0, read), expected);
  }
  CloseHandle(screen);
  FreeConsole();
}

TEST(Win32ProcessTest, WriteAllWritesBytesUntranslated) {
  testing::TemporaryDirectory directory("tovrin-write");
  const fs::path path = directory.path() / "out";
  const HANDLE handle = CreateFileW(path.wstring().c_str(), GENERIC_WRITE, 0, nullptr,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), 0);  // text mode
  ASSERT_GE(fd, 0);
  // Through the C runtime's text mode the lone LF would arrive as CR LF. WriteAll has to deliver
  // the bytes as given whatever mode the descriptor was opened in.
  EXPECT_TRUE(WriteAll(fd, "a\nb\r\n\x1A"));
  // The descriptor owns the handle by now, so this closes both, and the file can be opened for the
  // comparison although it was created with no sharing.
  _close(fd);
  EXPECT_EQ(testing::ReadFile(path), "a\nb\r\n\x1A");
  // A descriptor that can't be written makes WriteAll return false, so lost output is reported to
  // the caller.
  EXPECT_FALSE(WriteAll(-1, "x"));
}

}  // namespace
}  // namespace tovrin
