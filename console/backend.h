#pragma once

// Where the console's screen is shown and its keys come from.

#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>

#include "console/screen.h"

namespace tovrin {

class ConsoleBackend {
 public:
  virtual ~ConsoleBackend() = default;

  // The attribute of the cell under the cursor at start-up (blink off).
  virtual std::uint8_t InitialAttribute() = 0;
  // Brings the display up to date with `screen` (the terminal sends only the
  // cells that changed; the plain and memory back ends may do nothing).
  virtual void Present(const Screen& screen) = 0;
  // Sounds the bell.
  virtual void Bell() = 0;
  // The next key: a character code 0-255, where a key without a character
  // comes as 0 followed by its scan code. -1 at the end of input.
  virtual int ReadKey() = 0;
  // True once Ctrl-Break (Ctrl-C, SIGINT) has been pressed and not taken.
  virtual bool TakeBreak() = 0;
  // Last presentation, terminal restored, input dropped; the plain back end
  // writes the final screen as text here. Safe to call twice.
  virtual void Close(const Screen& screen) = 0;
  // True when the screen is shown on the terminal that `fd` refers to too,
  // so that what is written there lands on the screen.
  virtual bool ShownOnTerminalOf(int /*fd*/) { return false; }
  // True when Close leaves the terminal's cursor at the start of a row of
  // its own, below what the screen shows.
  virtual bool ClosesOnFreshRow() { return false; }
};

class ScreenOutput {
 public:
  virtual ~ScreenOutput() = default;
  // As ConsoleBackend's. A terminal does not tell its colours: light grey
  // on the terminal's own background, the usual DOS prompt colour.
  virtual std::uint8_t InitialAttribute() { return 0x07; }
  virtual void Present(const Screen& screen) = 0;
  virtual void Bell() = 0;
  virtual void Close(const Screen& screen) = 0;
  virtual bool ShownOnTerminalOf(int /*fd*/) { return false; }  // as ConsoleBackend's
  virtual bool ClosesOnFreshRow() { return false; }             // as ConsoleBackend's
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

  std::uint8_t InitialAttribute() override { return output_->InitialAttribute(); }
  void Present(const Screen& screen) override { output_->Present(screen); }
  void Bell() override { output_->Bell(); }
  int ReadKey() override { return input_->ReadKey(); }
  bool TakeBreak() override { return input_->TakeBreak(); }
  void Close(const Screen& screen) override;
  bool ShownOnTerminalOf(int fd) override { return output_->ShownOnTerminalOf(fd); }
  bool ClosesOnFreshRow() override { return output_->ClosesOnFreshRow(); }

 private:
  std::unique_ptr<ScreenOutput> output_;
  std::unique_ptr<KeyInput> input_;
  bool closed_ = false;
};

// A screen that nobody sees and no keys, for running a program's stages for
// what they find rather than for what they show: every key read meets the
// end of input.
class OffScreenBackend : public ConsoleBackend {
 public:
  std::uint8_t InitialAttribute() override { return 0x07; }
  void Present(const Screen&) override {}
  void Bell() override {}
  int ReadKey() override { return -1; }
  bool TakeBreak() override { return false; }
  void Close(const Screen&) override {}
};

// What a program does on a terminal smaller than its 80x25 screen.
enum class SmallTerminal {
  // Draws what fits and goes on: for a program that runs unattended.
  kDrawWhatFits,
  // Shows, instead of the screen, one line that asks for a larger terminal
  // and waits, keys held back, until a resize makes it large enough; for a
  // program the user talks to on a terminal (with keys that are not a
  // terminal's nobody is there to resize it: it draws what fits).
  kWait,
};

// Chooses the back end for this process: the terminal back end when
// standard output is a terminal (on Windows: the console back end when it
// is a console), else the plain one; keys come from the terminal (the
// console) when standard input is one, else its bytes are the keys.
// `program` names the program in the back end's messages. Open it while a
// ProcessEnds lives, so that Ctrl-C, resizes and fatal signals are caught.
std::unique_ptr<ConsoleBackend> OpenStandardBackend(
    SmallTerminal small_terminal = SmallTerminal::kDrawWhatFits, std::string_view program = "");

}  // namespace tovrin
