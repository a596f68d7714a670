#include "console/plain_backend.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "runtime/process.h"

namespace tovrin {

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
    const int key = enter_.Fold(static_cast<std::uint8_t>(buffer_[next_++]));
    if (key >= 0) return key;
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

}  // namespace tovrin
