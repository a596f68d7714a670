#include "console/terminal_backend_posix.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "runtime/process.h"

namespace tovrin {
namespace {

constexpr char kResetColours[] = "\x1b[0m";

// What must be given back to the terminal if the process ends without
// closing the console: read from the end cleanup, hence plain values.
termios saved_settings;
volatile sig_atomic_t raw_fd = -1;     // terminal whose settings are saved
volatile sig_atomic_t colour_fd = -1;  // terminal output left in our colours

void GiveTerminalBack() {
  int fd = raw_fd;
  if (fd >= 0) {
    tcsetattr(fd, TCSANOW, &saved_settings);
    raw_fd = -1;
  }
  fd = colour_fd;
  if (fd >= 0) {
    colour_fd = -1;
    [[maybe_unused]] ssize_t ignored = write(fd, kResetColours, sizeof kResetColours - 1);
  }
}

}  // namespace

TerminalSize TerminalSizeOf(int fd) {
  winsize size = {};
  if (ioctl(fd, TIOCGWINSZ, &size) != 0) return {};
  return {size.ws_col, size.ws_row};
}

bool SameTerminal(int fd, int other_fd) {
  struct stat one, other;
  if (!isatty(fd) || !isatty(other_fd)) return false;
  if (fstat(fd, &one) != 0 || fstat(other_fd, &other) != 0) return false;
  return one.st_rdev == other.st_rdev;  // a terminal is its device
}

RawModeGuard::RawModeGuard(int fd) {
  termios settings;
  if (tcgetattr(fd, &settings) != 0) return;
  const cc_t erase = settings.c_cc[VERASE];
  if (erase != _POSIX_VDISABLE) erase_character_ = erase;
  if (raw_fd >= 0) return;
  saved_settings = settings;
  settings.c_iflag &= ~(BRKINT | ICRNL | INLCR | IGNCR | ISTRIP | IXON | PARMRK | INPCK);
  settings.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  RunAtProcessEnd(GiveTerminalBack);
  raw_fd = fd;
  if (tcsetattr(fd, TCSANOW, &settings) != 0) {
    raw_fd = -1;
    return;
  }
  active_ = true;
}

RawModeGuard::~RawModeGuard() { Restore(); }

void RawModeGuard::Restore() {
  if (!active_) return;
  active_ = false;
  int fd = raw_fd;
  if (fd < 0) return;  // already given back at exit
  // Settings first, then the mark: a signal in between restores once more.
  tcsetattr(fd, TCSANOW, &saved_settings);
  raw_fd = -1;
}

TerminalScreenOutput::TerminalScreenOutput(int fd, SmallTerminal small_terminal,
                                           std::string_view program)
    : fd_(fd), view_(small_terminal, program) {
  RunAtProcessEnd(GiveTerminalBack);
  colour_fd = fd;
}

TerminalScreenOutput::~TerminalScreenOutput() {
  if (colour_fd == fd_) colour_fd = -1;
}

void TerminalScreenOutput::TakeSize() {
  // A look costs one ioctl, next to nothing beside the write that follows.
  const TerminalSize now = TerminalSizeOf(fd_);
  if (!(now == view_.size())) view_.Resize(now);
}

void TerminalScreenOutput::ShowBlack(BlackShownAs black) {
  if (closed_ || view_.black() == black) return;
  view_.ShowBlack(black);
  if (presented_) WriteAll(fd_, view_.Redraw());
}

void TerminalScreenOutput::Present(const Screen& screen) {
  if (closed_) return;
  presented_ = true;
  TakeSize();
  std::string bytes = view_.Present(screen);
  bytes.append(static_cast<std::size_t>(bells_), '\a');
  bells_ = 0;
  if (!bytes.empty()) WriteAll(fd_, bytes);
}

void TerminalScreenOutput::Resized() {
  if (closed_) return;
  // Even at the size it had: the terminal may have cut what it showed on the way.
  view_.Resize(TerminalSizeOf(fd_));
  WriteAll(fd_, view_.Redraw());
}

void TerminalScreenOutput::Bell() {
  // A burst of bells sounds as a few.
  bells_ = std::min(bells_ + 1, 3);
}

void TerminalScreenOutput::Close(const Screen& screen) {
  if (closed_) return;
  TakeSize();
  std::string bytes = view_.PresentFinal(screen);
  bytes.append(static_cast<std::size_t>(bells_), '\a');
  bytes += kResetColours;
  bytes += view_.LeaveScreen(screen);
  WriteAll(fd_, bytes);
  closed_ = true;
  if (colour_fd == fd_) colour_fd = -1;
}

}  // namespace tovrin
