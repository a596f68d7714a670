// The process's signals and its standard descriptors on POSIX.

#include "runtime/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tovrin {
namespace {

constexpr int kFatalSignals[] = {SIGTERM, SIGHUP, SIGQUIT, SIGABRT};
// SIGINT and SIGWINCH, then the fatal ones.
constexpr int kSignalCount = 2 + sizeof kFatalSignals / sizeof kFatalSignals[0];

// A signal that only leaves a note for the program: a flag, and a pipe
// that a poll() can wait on.
struct SignalNote {
  volatile sig_atomic_t pending = 0;
  int pipe[2] = {-1, -1};

  void Open() {
    if (pipe[0] < 0 && pipe2(pipe, O_NONBLOCK | O_CLOEXEC) != 0) pipe[0] = pipe[1] = -1;
  }
  void Leave() {  // from the handler
    const int saved_errno = errno;
    pending = 1;
    if (pipe[1] >= 0) {
      [[maybe_unused]] ssize_t ignored = write(pipe[1], "", 1);
    }
    errno = saved_errno;
  }
  bool Take() {
    if (!pending) return false;
    pending = 0;
    char bytes[64];
    while (pipe[0] >= 0 && read(pipe[0], bytes, sizeof bytes) > 0) {
    }
    return true;
  }
};

SignalNote interrupt_note;
SignalNote resize_note;

void OnInterrupt(int) { interrupt_note.Leave(); }
void OnResize(int) { resize_note.Leave(); }

void OnFatalSignal(int signal_number) {
  RunEndCleanups();
  // Blocked while this handler runs, the signal is delivered again on return,
  // now with its default action.
  signal(signal_number, SIG_DFL);
  raise(signal_number);
}

// The handlers a ProcessEnds replaced, put back by its destructor.
struct SavedHandler {
  int signal_number;
  struct sigaction action;
  bool replaced;
};
SavedHandler saved_handlers[kSignalCount];

// `flags`: SA_RESTART where the signal must not cut a blocked call short.
void Install(SavedHandler& saved, int signal_number, void (*handler)(int), int flags) {
  saved.signal_number = signal_number;
  saved.replaced = false;
  if (sigaction(signal_number, nullptr, &saved.action) != 0) return;
  if (handler == OnFatalSignal && saved.action.sa_handler == SIG_IGN) return;
  struct sigaction action = {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  saved.replaced = sigaction(signal_number, &action, nullptr) == 0;
}

}  // namespace

ProcessEnds::ProcessEnds() {
  interrupt_note.Open();
  resize_note.Open();
  Install(saved_handlers[0], SIGINT, OnInterrupt, 0);  // a blocked read returns
  Install(saved_handlers[1], SIGWINCH, OnResize, SA_RESTART);
  for (int i = 2; i < kSignalCount; ++i) {
    Install(saved_handlers[i], kFatalSignals[i - 2], OnFatalSignal, 0);
  }
}

ProcessEnds::~ProcessEnds() {
  for (const SavedHandler& saved : saved_handlers) {
    if (saved.replaced) sigaction(saved.signal_number, &saved.action, nullptr);
  }
}

bool InterruptPending() { return interrupt_note.pending != 0; }
bool TakeInterrupt() { return interrupt_note.Take(); }
int InterruptFd() { return interrupt_note.pipe[0]; }

bool TakeResize() { return resize_note.Take(); }
int ResizeFd() { return resize_note.pipe[0]; }

bool WriteAll(int fd, std::string_view bytes, std::string* reason) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EAGAIN) {
      pollfd out = {fd, POLLOUT, 0};
      poll(&out, 1, -1);
    } else if (!(n < 0 && errno == EINTR)) {
      if (reason != nullptr) *reason = std::strerror(n == 0 ? EIO : errno);
      return false;
    }
  }
  return true;
}

}  // namespace tovrin
