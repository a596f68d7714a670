// The console's host on Linux and other POSIX systems: a terminal, drawn
// with escape sequences (see TerminalScreenOutput) and read in raw mode as
// bytes, and a poll() that the process's SIGINT and SIGWINCH wake.

#include "console/console_host.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>

#include "console/terminal_backend_posix.h"
#include "runtime/process.h"

namespace tovrin {
namespace {

// The keys of a terminal in raw mode (see RawModeGuard).
class PosixTerminalKeys : public TerminalKeys {
 public:
  explicit PosixTerminalKeys(int fd) : fd_(fd), raw_mode_(fd) {}
  bool raw() const override { return raw_mode_.active(); }
  std::uint8_t erase_character() const override { return raw_mode_.erase_character(); }
  TerminalWait Wait(int timeout_ms, bool take_resizes, TerminalInput& input) override;
  bool Take(int timeout_ms, TerminalInput& input) override;
  void Restore() override {
    raw_mode_.Restore();
    tcflush(fd_, TCIFLUSH);  // keys typed ahead are not for the shell
  }

 private:
  int fd_;
  RawModeGuard raw_mode_;
};

TerminalWait PosixTerminalKeys::Wait(int timeout_ms, bool take_resizes, TerminalInput& input) {
  const int resize_fd = take_resizes ? ResizeFd() : -1;
  pollfd fds[3] = {{fd_, POLLIN, 0}, {InterruptFd(), POLLIN, 0}, {resize_fd, POLLIN, 0}};
  const int ready = poll(fds, 3, timeout_ms);            // poll skips the descriptors that are -1
  const bool interrupted = ready < 0 && errno == EINTR;  // before the redraw's calls
  if (take_resizes && TakeResize()) input.resized = true;
  if (ready < 0) return interrupted ? TerminalWait::kWoken : TerminalWait::kGone;
  if (ready == 0) return TerminalWait::kTimedOut;
  if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) return TerminalWait::kWoken;
  char bytes[256];
  const ssize_t n = read(fd_, bytes, sizeof bytes);
  if (n < 0) return errno == EINTR || errno == EAGAIN ? TerminalWait::kWoken : TerminalWait::kGone;
  if (n == 0) return TerminalWait::kGone;  // hung up
  input.bytes.assign(bytes, static_cast<std::size_t>(n));
  return TerminalWait::kInput;
}

bool PosixTerminalKeys::Take(int timeout_ms, TerminalInput& input) {
  pollfd fd = {fd_, POLLIN, 0};
  if (poll(&fd, 1, timeout_ms) <= 0 || !(fd.revents & POLLIN)) return false;
  char bytes[256];
  const ssize_t n = read(fd_, bytes, sizeof bytes);
  if (n <= 0) return false;
  input.bytes.assign(bytes, static_cast<std::size_t>(n));
  return true;
}

}  // namespace

StandardStreams LookAtStandardStreams() {
  StandardStreams streams;
  streams.keys_from_terminal = isatty(STDIN_FILENO);
  streams.screen_on_terminal = isatty(STDOUT_FILENO);
  streams.same_terminal = SameTerminal(STDIN_FILENO, STDOUT_FILENO);
  streams.terminal_has_own_background = true;
  return streams;
}

std::unique_ptr<TerminalScreen> OpenTerminalScreen(SmallTerminal small_terminal,
                                                   std::string_view program) {
  return std::make_unique<TerminalScreenOutput>(STDOUT_FILENO, small_terminal, program);
}

std::unique_ptr<TerminalKeys> OpenTerminalKeys() {
  return std::make_unique<PosixTerminalKeys>(STDIN_FILENO);
}

bool ReadPipedBytes(int fd, std::string& bytes) {
  pollfd fds[2] = {{fd, POLLIN, 0}, {InterruptFd(), POLLIN, 0}};
  if (poll(fds, fds[1].fd >= 0 ? 2 : 1, -1) < 0 && errno != EINTR) return false;
  if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) return true;
  char buffer[4096];
  const ssize_t n = read(fd, buffer, sizeof buffer);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
  if (n <= 0) return false;
  bytes.assign(buffer, static_cast<std::size_t>(n));
  return true;
}

}  // namespace tovrin
