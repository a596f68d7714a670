#pragma once

// What the console's shared code asks of the host it runs on, in one place:
// a few facts about the standard streams, the screen on the host's terminal,
// and the primitives under the key reads. Which back end a process gets
// (standard_backend.h) and how keys reach the program (TerminalKeyInput,
// PipedKeyInput) are written once, over these; each host implements them in
// its own file, console_host_posix.cc (a terminal: escape sequences out,
// bytes in) and console_host_win32.cc (the Windows console: cells out, key
// events in).

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "console/backend.h"
#include "console/key_events.h"
#include "console/renderer.h"

namespace tovrin {

// What the host tells of the process's standard streams. On Windows the
// terminal is the console, and a standard handle is one only when the
// console tells its mode (the C library's isatty() is true for the NUL
// device too).
struct StandardStreams {
  bool keys_from_terminal = false;  // standard input is the host's terminal
  bool screen_on_terminal = false;  // standard output is
  bool same_terminal = false;       // both are, and the same one
  // True where the terminal keeps a background of its own under the
  // screen's black, can be asked what it is, and sends its keys as bytes
  // whose family TERM names: a terminal drawn with escape sequences. False
  // for the Windows console, written as cells in the PC's own colours.
  bool terminal_has_own_background = false;
};

StandardStreams LookAtStandardStreams();

// The screen on the host's terminal, as the terminal's key input sees it.
class TerminalScreen : public ScreenOutput {
 public:
  // The terminal reported a change of its size, or may have changed it
  // without a word: the screen is drawn as its size now needs.
  virtual void Resized() = 0;
  // True while the program must wait for a larger terminal.
  virtual bool waiting() const = 0;
  // How black shows on a terminal with a background of its own (see
  // Renderer); a screen that shows the PC's colours as they are has no
  // choice to make and ignores it.
  virtual void ShowBlack(BlackShownAs /*black*/) {}
};

// The screen on standard output's terminal.
std::unique_ptr<TerminalScreen> OpenTerminalScreen(SmallTerminal small_terminal,
                                                   std::string_view program);

// What one look at the terminal's input brought.
struct TerminalInput {
  std::string bytes;                        // a terminal's bytes, as it sent them
  std::vector<ConsoleKeyEvent> key_events;  // a console's key events, in order
  bool resized = false;                     // the size may have changed
};

// How a wait for the terminal's input ended.
enum class TerminalWait {
  kInput,     // input came (in TerminalInput; it may hold no key)
  kTimedOut,  // the time asked for passed without input
  kWoken,     // an interrupt or a resize came first
  kGone,      // the terminal is gone, or reading it failed
};

// The host's half of the keys of its terminal: the terminal's input in the
// mode the keys need for as long as it lives (see TerminalKeyInput), and
// the calls that wait for it and read it.
class TerminalKeys {
 public:
  virtual ~TerminalKeys() = default;
  // True when the terminal took the mode: no echo, keys one by one.
  virtual bool raw() const = 0;
  // The byte the terminal's Backspace key sends (a terminal's VERASE), for
  // the decoder of its bytes.
  virtual std::uint8_t erase_character() const = 0;
  // Waits for input, for the process's interrupt and, with `take_resizes`,
  // for a resize, at most `timeout_ms` (-1: no limit; a host whose waits
  // cannot be woken returns after a few milliseconds), and puts what came
  // into `input`. A resize taken sets `input.resized`.
  virtual TerminalWait Wait(int timeout_ms, bool take_resizes, TerminalInput& input) = 0;
  // Puts into `input` what the terminal holds or sends within `timeout_ms`
  // (0: without waiting); false when nothing came or the terminal is gone.
  virtual bool Take(int timeout_ms, TerminalInput& input) = 0;
  // Gives the terminal back the mode it had and drops the input typed ahead
  // and not read; harmless a second time.
  virtual void Restore() = 0;
};

// The keys of standard input's terminal.
std::unique_ptr<TerminalKeys> OpenTerminalKeys();

// Waits until `fd`, input that is not a terminal, holds bytes or the
// process has an interrupt, and puts what it holds into `bytes`: nothing
// when an interrupt came first, or on a host whose waits cannot be woken,
// while the input is still empty (the caller looks at the interrupt and
// asks again). The bytes come as they are, without any text-mode
// translation. False at the input's end, or when reading it fails.
bool ReadPipedBytes(int fd, std::string& bytes);

}  // namespace tovrin
