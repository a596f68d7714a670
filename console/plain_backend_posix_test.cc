#include "console/plain_backend.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "console/screen.h"
#include "runtime/process.h"

namespace tovrin {
namespace {

// Both halves plain, on the given descriptors.
class PlainBackend : public SplitBackend {
 public:
  PlainBackend(int input_fd, int output_fd)
      : SplitBackend(std::make_unique<PlainScreenOutput>(output_fd),
                     std::make_unique<PipedKeyInput>(input_fd)) {}
};

class Pipe {
 public:
  Pipe() { EXPECT_EQ(pipe2(fds_, O_CLOEXEC), 0); }
  ~Pipe() {
    CloseWriter();
    close(fds_[0]);
  }
  int reader() const { return fds_[0]; }
  int writer() const { return fds_[1]; }
  void Write(const std::string& bytes) {
    ASSERT_EQ(write(fds_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void CloseWriter() {
    if (fds_[1] >= 0) close(fds_[1]);
    fds_[1] = -1;
  }
  std::string ReadAll() {
    CloseWriter();
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(fds_[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
    return text;
  }

 private:
  int fds_[2] = {-1, -1};
};

void WriteAt(Screen& screen, int column, int row, std::uint8_t attribute, std::string_view text) {
  screen.PlaceCursor(column, row);
  screen.SetAttribute(attribute);
  for (char c : text) screen.PutByte(static_cast<std::uint8_t>(c));
}

TEST(PlainBackendTest, WritesTheFinalScreenAsTextOnlyAtClose) {
  Pipe keys, out;
  PlainBackend backend(keys.reader(), out.writer());
  EXPECT_EQ(backend.InitialAttribute(), 0x07);

  Screen screen;
  WriteAt(screen, 3, 1, 0x0E, "Hello   ");
  WriteAt(screen, 1, 3, 0x1B, "\xC9\xCD\xBB \xE1");  // ╔═╗ ß
  WriteAt(screen, 1, 4, 0x40, "          ");         // blanks in colour: still empty
  backend.Present(screen);
  backend.Bell();
  backend.Close(screen);
  backend.Close(screen);
  EXPECT_EQ(out.ReadAll(), "  Hello\n\n\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97 \xC3\x9F\n");
}

TEST(PlainBackendTest, EmptyScreenWritesNothing) {
  EXPECT_EQ(PlainScreenText(Screen()), "");
  Screen screen;
  WriteAt(screen, 79, 25, 0x07, "x");  // on the last row: all 25 rows
  EXPECT_EQ(PlainScreenText(screen), std::string(24, '\n') + std::string(78, ' ') + "x\n");
}

std::vector<int> ReadKeys(KeyInput& input, std::size_t count) {
  std::vector<int> keys;
  while (keys.size() < count) keys.push_back(input.ReadKey());
  return keys;
}

TEST(PlainBackendTest, PipedBytesAreTheKeys) {
  Pipe in;
  in.Write(std::string("ab\r\nc\nd\re\x1b[A\0H\xE1\x7f", 16));
  in.CloseWriter();
  PipedKeyInput input(in.reader());
  std::vector<int> expected = {'a', 'b', 0x0D, 'c', 0x0D, 'd',  0x0D, 'e', 0x1B,
                               '[', 'A', 0,    'H', 0xE1, 0x7F, -1,   -1};
  EXPECT_EQ(ReadKeys(input, expected.size()), expected);
  EXPECT_FALSE(input.TakeBreak());
}

TEST(PlainBackendTest, CarriageReturnAndLineFeedInSeparateReadsAreOneEnter) {
  Pipe in;
  PipedKeyInput input(in.reader());
  in.Write("\r");
  EXPECT_EQ(input.ReadKey(), 0x0D);
  in.Write("\nx");
  in.CloseWriter();
  EXPECT_EQ(ReadKeys(input, 2), (std::vector<int>{'x', -1}));
}

TEST(PlainBackendTest, InterruptWakesAWaitingKeyReadAsCtrlBreak) {
  ProcessEnds ends;  // SIGINT caught while it lives
  Pipe in;           // stays open and empty: the read would wait for ever
  PipedKeyInput input(in.reader());
  pthread_t reader = pthread_self();
  std::thread interrupter([reader] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    pthread_kill(reader, SIGINT);
  });
  EXPECT_EQ(input.ReadKey(), 0x03);
  interrupter.join();
  EXPECT_TRUE(input.TakeBreak());
  EXPECT_FALSE(input.TakeBreak());

  in.Write("k");  // the input goes on after a break that was taken
  EXPECT_EQ(input.ReadKey(), 'k');
}

}  // namespace
}  // namespace tovrin
