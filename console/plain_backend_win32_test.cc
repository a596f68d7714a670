// The plain back end on Windows: the final screen as text into a pipe, and
// piped bytes as keys, read untranslated.

#include "console/plain_backend.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <io.h>
#include <windows.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "console/screen.h"

namespace tovrin {
namespace {

// An anonymous pipe; its ends as C library descriptors in text mode, the
// mode a program's standard streams start in, which would turn CR LF into
// LF and end the input at a Ctrl-Z.
class Pipe {
 public:
  Pipe() {
    EXPECT_TRUE(CreatePipe(&reader_, &writer_, nullptr, 0));
    reader_fd_ = _open_osfhandle(reinterpret_cast<intptr_t>(reader_), _O_RDONLY | _O_TEXT);
    EXPECT_GE(reader_fd_, 0);
  }
  ~Pipe() {
    CloseWriter();
    if (reader_fd_ >= 0) _close(reader_fd_);  // closes the handle too
  }
  int reader() const { return reader_fd_; }
  // The writing end as a descriptor, which the pipe then no longer owns.
  int TakeWriterFd() {
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(writer_), _O_WRONLY | _O_TEXT);
    writer_ = nullptr;
    return fd;
  }
  void Write(const std::string& bytes) {
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(writer_, bytes.data(), DWORD(bytes.size()), &written, nullptr));
    ASSERT_EQ(written, bytes.size());
  }
  void CloseWriter() {
    if (writer_ != nullptr) CloseHandle(writer_);
    writer_ = nullptr;
  }
  // What came through the pipe, as it came.
  std::string ReadAll() {
    std::string bytes;
    char buffer[4096];
    DWORD n = 0;
    while (ReadFile(reader_, buffer, sizeof buffer, &n, nullptr) && n > 0) bytes.append(buffer, n);
    return bytes;
  }

 private:
  HANDLE reader_ = nullptr, writer_ = nullptr;
  int reader_fd_ = -1;
};

std::vector<int> ReadKeys(KeyInput& input, std::size_t count) {
  std::vector<int> keys;
  while (keys.size() < count) keys.push_back(input.ReadKey());
  return keys;
}

TEST(PlainBackendWin32Test, TheFinalScreenGoesOutAsTextWithLineFeedsAlone) {
  Pipe out;
  const int fd = out.TakeWriterFd();
  ASSERT_GE(fd, 0);
  {
    PlainScreenOutput output(fd);
    Screen screen;
    screen.PlaceCursor(3, 1);
    for (char c : std::string("Hello")) screen.PutByte(std::uint8_t(c));
    screen.PlaceCursor(1, 3);
    for (char c : std::string("\xC9\xCD\xBB \xE1")) screen.PutByte(std::uint8_t(c));  // ╔═╗ ß
    output.Present(screen);
    output.Close(screen);
  }
  _close(fd);
  // The bytes as they are, though the descriptor is in text mode.
  EXPECT_EQ(out.ReadAll(), "  Hello\n\n\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97 \xC3\x9F\n");
}

TEST(PlainBackendWin32Test, PipedBytesAreTheKeysCtrlZAndCarriageReturnsIncluded) {
  Pipe in;
  // The bytes as they are, though the descriptor is in text mode.
  in.Write(std::string("ab\r\nc\x1a\nd\re\x1b[A\0H\xE1\x7f", 17));
  in.CloseWriter();
  PipedKeyInput input(in.reader());
  std::vector<int> expected = {'a',  'b', 0x0D, 'c', 0x1A, 0x0D, 'd',  0x0D, 'e',
                               0x1B, '[', 'A',  0,   'H',  0xE1, 0x7F, -1,   -1};
  EXPECT_EQ(ReadKeys(input, expected.size()), expected);
  EXPECT_FALSE(input.TakeBreak());
}

TEST(PlainBackendWin32Test, AKeyReadWaitsForTheWriterAndEndsWithIt) {
  Pipe in;
  PipedKeyInput input(in.reader());
  // The pipe is empty when the read starts; the key comes a little later.
  std::thread writer([&in] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    in.Write("\r");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    in.Write("\nx");
    in.CloseWriter();
  });
  EXPECT_EQ(input.ReadKey(), 0x0D);
  // The LF of that CR, read apart from it, is still its Enter's.
  EXPECT_EQ(ReadKeys(input, 2), (std::vector<int>{'x', -1}));
  writer.join();
}

}  // namespace
}  // namespace tovrin
