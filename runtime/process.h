#pragma once

// The process's life and its ends, in one place: Ctrl-C (SIGINT) as a
// request that the program takes when it is ready, the cleanups that run
// however the process ends, and writing to the descriptors it was given.
// The pieces that hold something back for the end (the terminal's
// settings, unfinished temporary files) register a cleanup here instead of
// catching signals themselves.
//
// The cleanups are the same everywhere (process.cc); the signals are the
// host's: POSIX signals in process_posix.cc, and in process_win32.cc the
// console's control events, where Ctrl-C and Ctrl-Break are the interrupt,
// closing the console window, logging off and shutting down run the
// cleanups before the process ends, and SIGABRT (abort()) does as on POSIX.
// Windows has no descriptors to poll: there InterruptFd and ResizeFd are
// -1, and runtime/process_win32.h gives events to wait on instead.

#include <string>
#include <string_view>

namespace tovrin {

// A cleanup for the process's end. It runs from signal handlers, so it
// makes only async-signal-safe calls; it must be harmless with nothing to
// clean and when run a second time.
using EndCleanup = void (*)();

// Adds `cleanup` to what runs at exit() and before a fatal signal ends the
// process (see ProcessEnds), once however often it is added. Cleanups run
// in the reverse order of their adding. Works with or without a live
// ProcessEnds; exit() runs them in any case.
void RunAtProcessEnd(EndCleanup cleanup);

// Runs every cleanup added so far, latest first.
void RunEndCleanups();

// Takes over the process's signals while it lives (one at a time):
// - SIGINT only records an interrupt (see TakeInterrupt); a blocked read or
//   poll returns, so that the program sees it;
// - SIGTERM, SIGHUP, SIGQUIT and SIGABRT run the end cleanups and then end
//   the process as they would have; a signal ignored when the process
//   started (SIGHUP under nohup) stays ignored;
// - SIGWINCH records that the terminal's size changed (see TakeResize).
// Its destructor puts the signals' earlier handlers back.
class ProcessEnds {
 public:
  ProcessEnds();
  ~ProcessEnds();
  ProcessEnds(const ProcessEnds&) = delete;
  ProcessEnds& operator=(const ProcessEnds&) = delete;
};

// True when a SIGINT arrived and has not been taken.
bool InterruptPending();
// Takes a pending SIGINT: true once per interrupt.
bool TakeInterrupt();
// A descriptor that polls readable while a SIGINT is pending (-1 before the
// first ProcessEnds), so that a read waiting in poll() wakes up for it.
int InterruptFd();

// Takes a pending SIGWINCH: true once however many arrived since the last.
bool TakeResize();
// A descriptor that polls readable while a SIGWINCH is pending (-1 before
// the first ProcessEnds).
int ResizeFd();

// A write past the file size limit raises SIGXFSZ, which by default ends the
// process; ignored, the write fails with EFBIG and shows as a short write.
// A signal that was ignored or handled already stays as it is.
void IgnoreFileSizeSignal();

// Holds every signal back while it lives (SIGKILL and SIGSTOP cannot be), so
// that a handler never sees a step half done: a temporary file that has its
// name but not yet its place in the table of those under way, a file half
// rewritten in place. The signals that arrived meanwhile are taken when the
// outermost one goes.
class SignalsHeld {
 public:
  SignalsHeld();
  ~SignalsHeld();
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;
};

// Writes all of `bytes` to `fd`, retrying after signals and short writes,
// and waiting where the descriptor is non-blocking and full. On Windows the
// bytes go to the descriptor's handle through WriteFile, untranslated. False
// when the descriptor fails (a closed pipe, a hung-up line, a full disk),
// with `*reason`, where given, saying why in the host's words ("No space
// left on device"); most callers have nowhere left to say so.
bool WriteAll(int fd, std::string_view bytes, std::string* reason = nullptr);

}  // namespace tovrin
