// The signals that the file layer asks of the process: SIGXFSZ ignored, and
// every signal held back for a moment.

#include <signal.h>

#include "runtime/process.h"

namespace tovrin {
namespace {

// The mask before the outermost SignalsHeld, and how many are alive.
sigset_t mask_before_hold;
int holds = 0;

}  // namespace

void IgnoreFileSizeSignal() {
  static const bool done = [] {
    struct sigaction current;
    if (::sigaction(SIGXFSZ, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
      ::signal(SIGXFSZ, SIG_IGN);
    }
    return true;
  }();
  (void)done;
}

SignalsHeld::SignalsHeld() {
  sigset_t all;
  sigfillset(&all);
  sigset_t previous;
  ::sigprocmask(SIG_BLOCK, &all, &previous);
  if (holds++ == 0) mask_before_hold = previous;
}

SignalsHeld::~SignalsHeld() {
  if (--holds == 0) ::sigprocmask(SIG_SETMASK, &mask_before_hold, nullptr);
}

}  // namespace tovrin
