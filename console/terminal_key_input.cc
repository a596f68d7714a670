#include "console/terminal_key_input.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "console/background_choice.h"
#include "console/keys.h"
#include "runtime/process.h"

namespace tovrin {

TerminalKeyInput::TerminalKeyInput(std::unique_ptr<TerminalKeys> host, KeyFamily family)
    : host_(std::move(host)), decoder_(host_->erase_character(), family) {}

int TerminalKeyInput::ReadKey() {
  while (true) {
    if (!scan_code_next_ && output_ != nullptr && output_->waiting()) {
      if (DropKeysTypedUnseen()) return kCtrlC;
    } else if (next_ < keys_.size()) {
      const int key = static_cast<std::uint8_t>(keys_[next_++]);
      const bool scan_code = scan_code_next_;
      scan_code_next_ = !scan_code && key == 0;
      if (!scan_code && key == kCtrlC) ctrl_c_ = true;
      return key;
    }
    if (InterruptPending()) return kCtrlC;  // the console sees the break next
    if (closed_ || !Wait()) return -1;
  }
}

void TerminalKeyInput::AskBackground(int output_fd, const char* colorfgbg) {
  if (!host_->raw() || output_ == nullptr || answer_due_) return;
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

bool TerminalKeyInput::Take(const TerminalInput& input) {
  if (next_ == keys_.size()) {
    keys_.clear();
    next_ = 0;
  }
  bool ctrl_c = false;
  if (!input.bytes.empty()) {
    // In raw mode a 03h byte is Ctrl-C and nothing else: no key sequence
    // holds it.
    if (input.bytes.find(static_cast<char>(kCtrlC)) != std::string::npos) ctrl_c = true;
    const auto now = std::chrono::steady_clock::now();
    decoder_.Feed(input.bytes,
                  std::chrono::duration_cast<std::chrono::milliseconds>(now - last_byte_));
    last_byte_ = now;
    keys_ += decoder_.TakeKeys();
  }
  for (const ConsoleKeyEvent& event : input.key_events) {
    const std::string keys = PcKeysOf(event);
    // A character key gives its byte alone (repeated), never after a 0.
    if (!keys.empty() && keys[0] == kCtrlC) ctrl_c = true;
    keys_ += keys;
  }
  TakeAnswer();
  return ctrl_c;
}

bool TerminalKeyInput::ReadTyped(int timeout_ms) {
  TerminalInput input;
  const bool came = host_->Take(timeout_ms, input);
  if (output_ != nullptr && input.resized) output_->Resized();
  // The keys stay queued for the next key read.
  if (Take(input) && came) ctrl_c_ = true;
  return came;
}

bool TerminalKeyInput::DropKeysTypedUnseen() {
  // A key without a character comes whole: its 0 and its code.
  bool ctrl_c = false;
  for (std::size_t i = next_; i < keys_.size(); ++i) {
    if (keys_[i] == 0) {
      ++i;
    } else if (keys_[i] == kCtrlC) {
      ctrl_c = true;
      break;
    }
  }
  keys_.clear();
  next_ = 0;
  if (ctrl_c) ctrl_c_ = true;
  return ctrl_c;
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
  TerminalInput input;
  const TerminalWait result = host_->Wait(timeout, output_ != nullptr, input);
  if (output_ != nullptr && input.resized) output_->Resized();
  switch (result) {
    case TerminalWait::kInput:
      Take(input);
      return true;
    case TerminalWait::kTimedOut:
      if (timeout >= 0) {  // the pause has passed: a waiting Esc is the Esc key
        decoder_.Pause(KeyDecoder::kEscPause);
        keys_ += decoder_.TakeKeys();
      }
      return true;
    case TerminalWait::kWoken:
      return true;
    case TerminalWait::kGone:
      break;
  }
  return false;
}

bool TerminalKeyInput::TakeBreak() {
  // A program that reads no keys (the updater) still ends on a Ctrl-C typed
  // while it writes: what was typed so far is taken without waiting. Called
  // at every output; a look that does not wait costs well under a
  // microsecond, a few milliseconds for the busiest screen.
  if (!closed_) ReadTyped(0);
  const bool interrupted = TakeInterrupt();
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
  host_->Restore();
}

}  // namespace tovrin
