#pragma once

// Keys from the host's terminal, delivered to the program the same way on
// every host: the host's TerminalKeys waits and reads, a terminal's bytes go
// through the KeyDecoder and a console's key events through PcKeysOf, and
// what comes out is one queue of PC keys.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "console/backend.h"
#include "console/console_host.h"
#include "console/key_decoder.h"

namespace tovrin {

// Ctrl-C is Ctrl-Break: ReadKey gives it back as 03h and TakeBreak then
// reports it once; the process's interrupt (SIGINT, the console's
// Ctrl-Break: see ProcessEnds) counts the same. Close gives the terminal
// back its mode and drops input that was typed ahead and not read.
class TerminalKeyInput : public KeyInput {
 public:
  // How long after the background query an answer may still reach the
  // shell if the program ends: Close waits that long at most.
  static constexpr std::chrono::milliseconds kAnswerWait{100};

  // `family`: the terminal's, for the keys whose bytes differ among families.
  explicit TerminalKeyInput(std::unique_ptr<TerminalKeys> host,
                            KeyFamily family = KeyFamily::kXterm);
  int ReadKey() override;
  bool TakeBreak() override;
  void Close() override;

  // The screen on the same terminal: its resizes are taken while a key is
  // awaited, and while it waits for a larger terminal keys are held back
  // (all but Ctrl-C, which still breaks).
  void ShareTerminalWith(TerminalScreen* output) { output_ = output; }

  // Asks the terminal for its background colour (see background_choice.h),
  // writing the query to `output_fd`, the output of the same terminal, whose
  // screen this input shares. Nothing waits for the answer: until it comes
  // the screen shows black as `colorfgbg` (COLORFGBG; null when unset) and
  // the sysop's choice make it. The answer comes with the keys and is taken
  // whenever they are read, the colour it reports or, when the terminal
  // tells only its device attributes, `colorfgbg`, deciding how the screen
  // shows black; the screen is drawn anew if that changes it. No answer is
  // ever taken as keys. Close waits for an answer still due, at most until
  // kAnswerWait has passed since the query, so that it does not reach the
  // shell. Nothing is sent without raw mode, where the answer would echo.
  void AskBackground(int output_fd, const char* colorfgbg);

 private:
  // Drops the keys typed while the screen is not shown; true when Ctrl-C
  // was among them.
  bool DropKeysTypedUnseen();
  // Waits for input (or for the pause that decides a lone Esc) and takes
  // it; false when the terminal is gone.
  bool Wait();
  // Takes what the terminal holds or sends within `timeout_ms` (0: without
  // waiting); false when nothing came or the terminal is gone. A Ctrl-C
  // among it is marked for TakeBreak.
  bool ReadTyped(int timeout_ms);
  // Turns what came into keys at the end of the queue; true when Ctrl-C was
  // typed among it.
  bool Take(const TerminalInput& input);
  // Takes the terminal's answer to the background query once it has come.
  void TakeAnswer();

  std::unique_ptr<TerminalKeys> host_;
  TerminalScreen* output_ = nullptr;
  KeyDecoder decoder_;
  std::string keys_;  // taken from the terminal and not yet read
  std::size_t next_ = 0;
  std::chrono::steady_clock::time_point last_byte_{};
  bool answer_due_ = false;  // the background query is out, its answer not taken
  std::chrono::steady_clock::time_point asked_{};
  std::string colorfgbg_;
  bool has_colorfgbg_ = false;
  bool scan_code_next_ = false;  // the key after a 0 is a scan code
  bool ctrl_c_ = false;
  bool closed_ = false;
};

}  // namespace tovrin
