#pragma once

// The console back end the tests of every folder run their programs on:
// scripted keys, nothing shown, presentations, bells and closes counted.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "console/backend.h"
#include "console/screen.h"

namespace tovrin {

class MemoryBackend : public ConsoleBackend {
 public:
  explicit MemoryBackend(std::string keys = "", std::uint8_t initial_attribute = 0x07)
      : keys_(std::move(keys)), initial_attribute_(initial_attribute) {}

  std::uint8_t InitialAttribute() override { return initial_attribute_; }
  void Present(const Screen&) override { ++presents_; }
  void Bell() override { ++bells_; }
  int ReadKey() override {
    just_read_ = true;
    if (next_ >= keys_.size()) return -1;
    return static_cast<unsigned char>(keys_[next_++]);
  }
  bool TakeBreak() override {
    // The console looks for a break right after each read, for one pressed
    // while it waited; a scripted break comes after that key, so that look
    // finds nothing.
    if (std::exchange(just_read_, false)) return false;
    if (next_ != break_at_) return false;
    break_at_ = static_cast<std::size_t>(-1);  // taken: it fires once
    return true;
  }
  void Close(const Screen&) override { ++closes_; }

  // Ctrl-Break arrives before the key with index `key_index` is read: the
  // keys before it are delivered, and the console meets the break at its
  // next output or key read after the last of them.
  void BreakBeforeKey(std::size_t key_index) { break_at_ = key_index; }
  void AddKeys(const std::string& keys) { keys_ += keys; }

  int bells() const { return bells_; }
  int presents() const { return presents_; }
  int closes() const { return closes_; }
  std::size_t keys_read() const { return next_; }

 private:
  std::string keys_;
  std::size_t next_ = 0;
  std::size_t break_at_ = static_cast<std::size_t>(-1);
  bool just_read_ = false;  // the next look for a break belongs to that read
  std::uint8_t initial_attribute_;
  int bells_ = 0, presents_ = 0, closes_ = 0;
};

}  // namespace tovrin
