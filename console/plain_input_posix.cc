// Waiting for piped keys on POSIX systems: a poll() that a SIGINT wakes.

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "console/plain_backend.h"
#include "runtime/process.h"

namespace tovrin {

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
