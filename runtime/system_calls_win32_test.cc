// The system-call table on Windows: an entry that a test program puts in
// takes the host files' calls and reaches the call that was there before;
// taken out again, the real call is back.

#include "runtime/system_calls_win32.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "runtime/file_fixture_test.h"
#include "runtime/file_host.h"
#include "runtime/run_error.h"

namespace tovrin {
namespace {

class SystemCallsTest : public TemporaryDirectoryTest {};

// A read that counts its calls and fails from the second on, as a disk
// that went bad after the first block; the first goes to the call that was
// in the table before.
int reads = 0;
decltype(Win32SystemCalls::ReadFile) previous_read = nullptr;

BOOL WINAPI FailingRead(HANDLE handle, LPVOID buffer, DWORD count, LPDWORD moved,
                        LPOVERLAPPED position) {
  if (++reads == 1) return previous_read(handle, buffer, count, moved, position);
  *moved = 0;
  SetLastError(ERROR_READ_FAULT);
  return FALSE;
}

TEST_F(SystemCallsTest, AnEntryTakesTheFileLayersCallsAndReachesThePreviousOne) {
  MakeFile("CALLER", "first");
  int fd = -1;
  ASSERT_EQ(file_host::Open(dir_ + "/CALLER", file_host::Access::kRead, &fd).error, 0);
  previous_read = SetSystemCall(&Win32SystemCalls::ReadFile, FailingRead);
  EXPECT_EQ(previous_read, DefaultSystemCalls().ReadFile);

  char buffer[16];
  std::size_t moved = 0;
  const file_host::Status first = file_host::Read(fd, buffer, 2, &moved);
  EXPECT_EQ(first.error, 0);
  EXPECT_EQ(std::string(buffer, moved), "fi");
  const file_host::Status second = file_host::Read(fd, buffer, sizeof buffer, &moved);
  EXPECT_EQ(second.error, kDriveNotReady);
  EXPECT_EQ(second.reason, "Read fault");
  EXPECT_EQ(moved, 0u);
  EXPECT_EQ(reads, 2);

  // Taken out again, the file layer reads through the real call.
  EXPECT_EQ(SetSystemCall(&Win32SystemCalls::ReadFile, previous_read), FailingRead);
  EXPECT_EQ(SystemCalls().ReadFile, DefaultSystemCalls().ReadFile);
  EXPECT_EQ(file_host::Read(fd, buffer, sizeof buffer, &moved).error, 0);
  EXPECT_EQ(std::string(buffer, moved), "rst");
  EXPECT_EQ(reads, 2);
  EXPECT_EQ(file_host::Close(fd).error, 0);
}

}  // namespace
}  // namespace tovrin
