#include <utility>

#include "console/backend.h"

namespace tovrin {

int MemoryBackend::ReadKey() {
  just_read_ = true;
  if (next_ >= keys_.size()) return -1;
  return static_cast<unsigned char>(keys_[next_++]);
}

bool MemoryBackend::TakeBreak() {
  // The console looks for a break right after each read, for one pressed
  // while it waited; a scripted break comes after that key, so that look
  // finds nothing.
  if (std::exchange(just_read_, false)) return false;
  if (next_ != break_at_) return false;
  break_at_ = static_cast<std::size_t>(-1);  // taken: it fires once
  return true;
}

}  // namespace tovrin
