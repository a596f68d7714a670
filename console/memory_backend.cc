#include "console/backend.h"

namespace tovrin {

int MemoryBackend::ReadKey() {
  if (next_ >= keys_.size()) return -1;
  return static_cast<unsigned char>(keys_[next_++]);
}

bool MemoryBackend::TakeBreak() {
  if (next_ != break_at_) return false;
  break_at_ = static_cast<std::size_t>(-1);  // taken: it fires once
  return true;
}

}  // namespace tovrin
