#pragma once

// The console back end for standard streams that are not terminals, and the
// two halves every back end is made of: where the screen goes and where the
// keys come from, chosen separately for standard output and standard input.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "console/backend.h"
#include "console/screen.h"

namespace tovrin {

class ScreenOutput {
 public:
  virtual ~ScreenOutput() = default;
  virtual void Present(const Screen& screen) = 0;
  virtual void Bell() = 0;
  virtual void Close(const Screen& screen) = 0;
};

class KeyInput {
 public:
  virtual ~KeyInput() = default;
  virtual int ReadKey() = 0;  // as ConsoleBackend::ReadKey
  virtual bool TakeBreak() = 0;
  virtual void Close() = 0;
};

// A back end made of an output half and an input half.
class SplitBackend : public ConsoleBackend {
 public:
  SplitBackend(std::unique_ptr<ScreenOutput> output, std::unique_ptr<KeyInput> input)
      : output_(std::move(output)), input_(std::move(input)) {}

  // Light grey on the terminal's own background: the usual DOS prompt colour.
  std::uint8_t InitialAttribute() override { return 0x07; }
  void Present(const Screen& screen) override { output_->Present(screen); }
  void Bell() override { output_->Bell(); }
  int ReadKey() override { return input_->ReadKey(); }
  bool TakeBreak() override { return input_->TakeBreak(); }
  void Close(const Screen& screen) override;

 private:
  std::unique_ptr<ScreenOutput> output_;
  std::unique_ptr<KeyInput> input_;
  bool closed_ = false;
};

// Output that is not a terminal (a file, a pipe): nothing while the program
// runs, then the final screen as text: rows 1 to the last row that is not
// all blanks, each without its trailing blanks and with "\n" after it, the
// glyphs as UTF-8. The bell makes no sound and leaves no trace.
class PlainScreenOutput : public ScreenOutput {
 public:
  explicit PlainScreenOutput(int fd) : fd_(fd) {}
  void Present(const Screen&) override {}
  void Bell() override {}
  void Close(const Screen& screen) override;

 private:
  int fd_;
};

// The final screen as PlainScreenOutput writes it.
std::string PlainScreenText(const Screen& screen);

// Input that is not a terminal: its bytes are the keys, exactly as they come,
// except that "\n", "\r\n" and "\r" are each one Enter (0Dh). A script gives
// a key without a character as its two bytes, 0 and the scan code ("\0H" is
// the up arrow); escape sequences are not decoded. At the end of the input
// every read gives -1. Ctrl-Break is SIGINT (see CatchInterrupts).
class PipedKeyInput : public KeyInput {
 public:
  explicit PipedKeyInput(int fd) : fd_(fd) {}
  int ReadKey() override;
  bool TakeBreak() override;
  void Close() override {}

 private:
  bool Fill();

  int fd_;
  std::string buffer_;
  std::size_t next_ = 0;
  bool after_cr_ = false;
  bool at_end_ = false;
};

// Both halves plain, on the given descriptors.
class PlainBackend : public SplitBackend {
 public:
  PlainBackend(int input_fd, int output_fd)
      : SplitBackend(std::make_unique<PlainScreenOutput>(output_fd),
                     std::make_unique<PipedKeyInput>(input_fd)) {}
};

// SIGINT from now on only records a Ctrl-Break, which the key inputs hand
// out once through TakeBreak; a blocked key read returns so that it is seen.
void CatchInterrupts();
// True when a SIGINT arrived and has not been taken.
bool InterruptPending();
// Takes a pending SIGINT.
bool TakeInterrupt();
// A descriptor that polls readable while a SIGINT is pending (-1 before
// CatchInterrupts), so that a key read waiting in poll() wakes up for it.
int InterruptFd();

// Writes all of `bytes` to `fd`, retrying after signals and short writes;
// gives up quietly when the descriptor fails (a closed pipe, a hung-up line).
void WriteAll(int fd, std::string_view bytes);

}  // namespace tovrin
