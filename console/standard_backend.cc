#include <unistd.h>

#include <memory>

#include "console/backend.h"
#include "console/plain_backend.h"
#include "console/terminal_backend.h"

namespace tovrin {

void SplitBackend::Close(const Screen& screen) {
  if (closed_) return;
  closed_ = true;
  output_->Close(screen);
  input_->Close();
}

std::unique_ptr<ConsoleBackend> OpenStandardBackend() {
  std::unique_ptr<ScreenOutput> output;
  if (isatty(STDOUT_FILENO)) {
    output = std::make_unique<TerminalScreenOutput>(STDOUT_FILENO);
  } else {
    output = std::make_unique<PlainScreenOutput>(STDOUT_FILENO);
  }
  std::unique_ptr<KeyInput> input;
  if (isatty(STDIN_FILENO)) {
    input = std::make_unique<TerminalKeyInput>(STDIN_FILENO);
  } else {
    input = std::make_unique<PipedKeyInput>(STDIN_FILENO);
  }
  return std::make_unique<SplitBackend>(std::move(output), std::move(input));
}

}  // namespace tovrin
