#pragma once

// The owner of one POSIX descriptor: it closes the descriptor when it goes,
// quietly, for the paths that only look at a file and let it go again.
// Where a close can tell of lost data, the caller closes by hand and looks.

#include <unistd.h>

#include <utility>

#include "runtime/system_calls_posix.h"

namespace tovrin {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { Reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Gives the descriptor up without closing it.
  int Release() { return std::exchange(fd_, -1); }
  // Closes the descriptor held, if any, and takes `fd`.
  void Reset(int fd = -1) {
    if (fd_ >= 0) SystemCalls().close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

}  // namespace tovrin
