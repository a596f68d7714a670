// The cleanups for the process's end, on every host. What ends a process,
// and how its signals or console events are taken, is the host's:
// process_posix.cc, process_win32.cc.

#include "runtime/process.h"

#include <csignal>
#include <cstdlib>

namespace tovrin {
namespace {

// Read from signal handlers, hence fixed storage and plain values: a slot
// is filled before the count that makes it visible grows.
constexpr int kMaxCleanups = 8;
EndCleanup cleanups[kMaxCleanups];
volatile std::sig_atomic_t cleanup_count = 0;

}  // namespace

void RunAtProcessEnd(EndCleanup cleanup) {
  static const bool at_exit = std::atexit(RunEndCleanups) == 0;
  (void)at_exit;
  const int count = cleanup_count;
  for (int i = 0; i < count; ++i) {
    if (cleanups[i] == cleanup) return;
  }
  if (count == kMaxCleanups) std::abort();  // a fixed set of cleanups outgrew its table
  cleanups[count] = cleanup;
  cleanup_count = count + 1;
}

void RunEndCleanups() {
  for (int i = cleanup_count; i > 0; --i) cleanups[i - 1]();
}

}  // namespace tovrin
