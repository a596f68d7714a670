#include "console/plain_backend.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace tovrin {
namespace {

constexpr int kCtrlC = 0x03;

volatile sig_atomic_t interrupt_pending = 0;
int interrupt_pipe[2] = {-1, -1};

void OnInterrupt(int) {
  int saved_errno = errno;
  interrupt_pending = 1;
  if (interrupt_pipe[1] >= 0) {
    [[maybe_unused]] ssize_t ignored = write(interrupt_pipe[1], "", 1);
  }
  errno = saved_errno;
}

void DrainInterruptPipe() {
  char bytes[64];
  while (interrupt_pipe[0] >= 0 && read(interrupt_pipe[0], bytes, sizeof bytes) > 0) {
  }
}

}  // namespace

void SplitBackend::Close(const Screen& screen) {
  if (closed_) return;
  closed_ = true;
  output_->Close(screen);
  input_->Close();
}

std::string PlainScreenText(const Screen& screen) {
  std::string text;
  std::string blank_rows;  // held back until a row with text follows
  for (int row = 1; row <= Screen::kRows; ++row) {
    std::string line = screen.RowUtf8(row);
    if (line.empty()) {
      blank_rows += '\n';
    } else {
      text += blank_rows + line + '\n';
      blank_rows.clear();
    }
  }
  return text;
}

void PlainScreenOutput::Close(const Screen& screen) { WriteAll(fd_, PlainScreenText(screen)); }

int PipedKeyInput::ReadKey() {
  while (true) {
    if (InterruptPending()) return kCtrlC;  // the console sees the break next
    if (next_ == buffer_.size() && !Fill()) return -1;
    if (next_ == buffer_.size()) continue;  // woken by an interrupt
    int byte = static_cast<std::uint8_t>(buffer_[next_++]);
    bool cr_before = after_cr_;
    after_cr_ = byte == '\r';
    if (byte == '\n') {
      if (cr_before) continue;  // "\r\n" is one Enter
      return '\r';
    }
    return byte;
  }
}

bool PipedKeyInput::TakeBreak() { return TakeInterrupt(); }

// Reads more input; false at its end (or when it fails, which ends it too).
bool PipedKeyInput::Fill() {
  if (at_end_) return false;
  buffer_.clear();
  next_ = 0;
  pollfd fds[2] = {{fd_, POLLIN, 0}, {InterruptFd(), POLLIN, 0}};
  if (poll(fds, fds[1].fd >= 0 ? 2 : 1, -1) < 0 && errno != EINTR) {
    at_end_ = true;
    return false;
  }
  if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) return true;
  char bytes[4096];
  ssize_t n = read(fd_, bytes, sizeof bytes);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
  if (n <= 0) {
    at_end_ = true;
    return false;
  }
  buffer_.assign(bytes, static_cast<std::size_t>(n));
  return true;
}

void CatchInterrupts() {
  if (interrupt_pipe[0] < 0 && pipe2(interrupt_pipe, O_NONBLOCK | O_CLOEXEC) != 0) {
    interrupt_pipe[0] = interrupt_pipe[1] = -1;
  }
  struct sigaction action = {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocked read returns
  sigaction(SIGINT, &action, nullptr);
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
    ssize_t n = write(fd, bytes.data(), bytes.size());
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
