#pragma once

// The console back end's halves for standard streams that are not
// terminals: the final screen written as text, and piped bytes as keys.

#include <cstdint>
#include <string>

#include "console/backend.h"
#include "console/keys.h"
#include "console/screen.h"

namespace tovrin {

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
// every read gives -1. Ctrl-Break is the process's interrupt (SIGINT; on
// Windows the console's Ctrl-C and Ctrl-Break: see ProcessEnds).
class PipedKeyInput : public KeyInput {
 public:
  explicit PipedKeyInput(int fd) : fd_(fd) {}
  int ReadKey() override;
  bool TakeBreak() override;
  void Close() override {}

 private:
  // Waits for more input, or for an interrupt (see ReadPipedBytes); false
  // at the input's end (or when it fails, which ends it too).
  bool Fill();

  int fd_;
  std::string buffer_;
  std::size_t next_ = 0;
  EnterFolding enter_;
  bool at_end_ = false;
};

}  // namespace tovrin
