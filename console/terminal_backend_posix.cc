#include "console/terminal_backend_posix.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "console/background_choice.h"
#include "console/keys.h"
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

int TerminalKeyInput::ReadKey() {
  while (true) {
    if (!scan_code_next_ && output_ != nullptr && output_->waiting()) {
      if (DropKeysTypedUnseen()) return kCtrlC;
    } else if (decoder_.HasKey()) {
      int key = decoder_.NextKey();
      bool scan_code = scan_code_next_;
      scan_code_next_ = !scan_code && key == 0;
      if (!scan_code && key == kCtrlC) ctrl_c_ = true;
      return key;
    }
    if (InterruptPending()) return kCtrlC;  // the console sees the break next
    if (closed_ || !Wait()) return -1;
  }
}

void TerminalKeyInput::AskBackground(int output_fd, const char* colorfgbg) {
  if (!raw_mode_.active() || output_ == nullptr || answer_due_) return;
  has_colorfgbg_ = colorfgbg != nullptr;
  colorfgbg_ = has_colorfgbg_ ? colorfgbg : "";
  if (!WriteAll(output_fd, kBackgroundQuery)) return;
  asked_ = std::chrono::steady_clock::now();
  answer_due_ = true;
}

void TerminalKeyInput::TakeAnswer() {
  if (!answer_due_) return;
  if (!decoder_.background_report() && !decoder_.device_attributes_reported()) return;
  answer_due_ = false;
  if (output_ == nullptr) return;
  output_->ShowBlack(ChooseBlack(BackgroundChoice::kAuto, decoder_.background_report(),
                                 has_colorfgbg_ ? colorfgbg_.c_str() : nullptr));
}

bool TerminalKeyInput::ReadTyped(int timeout_ms) {
  pollfd fd = {fd_, POLLIN, 0};
  if (poll(&fd, 1, timeout_ms) <= 0 || !(fd.revents & POLLIN)) return false;
  char bytes[256];
  const ssize_t n = read(fd_, bytes, sizeof bytes);
  if (n <= 0) return false;
  const std::string_view typed(bytes, static_cast<std::size_t>(n));
  // In raw mode a 03h byte is Ctrl-C and nothing else: no key sequence
  // holds it. The other keys stay queued for the next key read.
  if (typed.find(static_cast<char>(kCtrlC)) != std::string_view::npos) ctrl_c_ = true;
  const auto now = std::chrono::steady_clock::now();
  decoder_.Feed(typed, std::chrono::duration_cast<std::chrono::milliseconds>(now - last_byte_));
  last_byte_ = now;
  TakeAnswer();
  return true;
}

bool TerminalKeyInput::DropKeysTypedUnseen() {
  const std::string keys = decoder_.TakeKeys();
  // The decoder gives a key without a character whole: its 0 and scan code.
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (keys[i] == 0) {
      ++i;
    } else if (keys[i] == kCtrlC) {
      ctrl_c_ = true;
      return true;
    }
  }
  return false;
}

bool TerminalKeyInput::Wait() {
  using std::chrono::milliseconds;
  using Clock = std::chrono::steady_clock;
  int timeout = -1;
  if (decoder_.WaitingForPause()) {
    auto waited = std::chrono::duration_cast<milliseconds>(Clock::now() - last_byte_);
    timeout = static_cast<int>(std::max(KeyDecoder::kEscPause - waited, milliseconds(0)).count());
  }
  // Resizes are this input's to take only while its screen shares the terminal.
  const int resize_fd = output_ != nullptr ? ResizeFd() : -1;
  pollfd fds[3] = {{fd_, POLLIN, 0}, {InterruptFd(), POLLIN, 0}, {resize_fd, POLLIN, 0}};
  const int ready = poll(fds, 3, timeout);               // poll skips the descriptors that are -1
  const bool interrupted = ready < 0 && errno == EINTR;  // before the redraw's calls
  if (output_ != nullptr && TakeResize()) output_->Resized();
  if (ready < 0) return interrupted;
  if (ready == 0) {  // the pause has passed: a waiting Esc is the Esc key
    decoder_.Pause(KeyDecoder::kEscPause);
    return true;
  }
  if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) return true;
  char bytes[256];
  ssize_t n = read(fd_, bytes, sizeof bytes);
  if (n < 0) return errno == EINTR || errno == EAGAIN;
  if (n == 0) return false;  // hung up
  Clock::time_point now = Clock::now();
  decoder_.Feed(std::string_view(bytes, static_cast<std::size_t>(n)),
                std::chrono::duration_cast<milliseconds>(now - last_byte_));
  last_byte_ = now;
  TakeAnswer();
  return true;
}

void TerminalKeyInput::LookForTypedBreak() {
  // Called at every output; a poll that does not wait costs well under a
  // microsecond, a few milliseconds for the busiest screen.
  if (!closed_) ReadTyped(0);
}

bool TerminalKeyInput::TakeBreak() {
  LookForTypedBreak();
  bool interrupted = TakeInterrupt();
  if (ctrl_c_) {
    ctrl_c_ = false;
    return true;
  }
  return interrupted;
}

void TerminalKeyInput::Close() {
  if (closed_) return;
  closed_ = true;
  // An answer still on its way would reach the shell as typed text.
  while (answer_due_) {
    using std::chrono::milliseconds;
    const auto left = std::chrono::duration_cast<milliseconds>(
        kAnswerWait - (std::chrono::steady_clock::now() - asked_));
    if (left.count() < 0 || !ReadTyped(static_cast<int>(left.count()) + 1)) break;
  }
  answer_due_ = false;
  raw_mode_.Restore();
  tcflush(fd_, TCIFLUSH);  // keys typed ahead are not for the shell
}

}  // namespace tovrin
