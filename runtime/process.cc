#include "runtime/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace tovrin {
namespace {

constexpr int kFatalSignals[] = {SIGTERM, SIGHUP, SIGQUIT, SIGABRT};
constexpr int kSignalCount = 1 + sizeof kFatalSignals / sizeof kFatalSignals[0];

// Read from signal handlers, hence fixed storage and plain values: a slot
// is filled before the count that makes it visible grows.
constexpr int kMaxCleanups = 8;
EndCleanup cleanups[kMaxCleanups];
volatile sig_atomic_t cleanup_count = 0;

volatile sig_atomic_t interrupt_pending = 0;
int interrupt_pipe[2] = {-1, -1};

void OnInterrupt(int) {
  const int saved_errno = errno;
  interrupt_pending = 1;
  if (interrupt_pipe[1] >= 0) {
    [[maybe_unused]] ssize_t ignored = write(interrupt_pipe[1], "", 1);
  }
  errno = saved_errno;
}

void OnFatalSignal(int signal_number) {
  RunEndCleanups();
  // Blocked while this handler runs, the signal is delivered again on return,
  // now with its default action.
  signal(signal_number, SIG_DFL);
  raise(signal_number);
}

void DrainInterruptPipe() {
  char bytes[64];
  while (interrupt_pipe[0] >= 0 && read(interrupt_pipe[0], bytes, sizeof bytes) > 0) {
  }
}

// The handlers a ProcessEnds replaced, put back by its destructor.
struct SavedHandler {
  int signal_number;
  struct sigaction action;
  bool replaced;
};
SavedHandler saved_handlers[kSignalCount];

void Install(SavedHandler& saved, int signal_number, void (*handler)(int)) {
  saved.signal_number = signal_number;
  saved.replaced = false;
  if (sigaction(signal_number, nullptr, &saved.action) != 0) return;
  if (signal_number != SIGINT && saved.action.sa_handler == SIG_IGN) return;
  struct sigaction action = {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocked read returns
  saved.replaced = sigaction(signal_number, &action, nullptr) == 0;
}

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

ProcessEnds::ProcessEnds() {
  if (interrupt_pipe[0] < 0 && pipe2(interrupt_pipe, O_NONBLOCK | O_CLOEXEC) != 0) {
    interrupt_pipe[0] = interrupt_pipe[1] = -1;
  }
  Install(saved_handlers[0], SIGINT, OnInterrupt);
  for (int i = 1; i < kSignalCount; ++i) {
    Install(saved_handlers[i], kFatalSignals[i - 1], OnFatalSignal);
  }
}

ProcessEnds::~ProcessEnds() {
  for (const SavedHandler& saved : saved_handlers) {
    if (saved.replaced) sigaction(saved.signal_number, &saved.action, nullptr);
  }
}

bool InterruptPending() { return interrupt_pending != 0; }

bool TakeInterrupt() {
  if (!interrupt_pending) return false;
  interrupt_pending = 0;
  DrainInterruptPipe();
  return true;
}

int InterruptFd() { return interrupt_pipe[0]; }

void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EAGAIN) {
      pollfd out = {fd, POLLOUT, 0};
      poll(&out, 1, -1);
    } else if (!(n < 0 && errno == EINTR)) {
      return;
    }
  }
}

}  // namespace tovrin
