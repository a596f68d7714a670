// The key decoder fed any bytes with any pauses between them, and the keys
// it gives fed to the console's line input, with a Ctrl-Break somewhere or
// none. Promises: a pause never leaves an escape sequence waiting, bytes
// that are neither Esc nor UTF-8 come through as their keys, line input
// keeps at most its capacity and the 126 characters of the DOS editor,
// holds only characters from 20h up (7Fh excluded), and the end of the
// keys or a break ends the program with status 255.

#include <fuzzer/FuzzedDataProvider.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "console/console.h"
#include "console/key_decoder.h"
#include "console/memory_backend_test.h"
#include "fuzz/fuzz_support.h"
#include "runtime/run_error.h"

namespace tovrin::fuzz {
namespace {

using std::chrono::milliseconds;

// The keys of bytes without Esc and without bytes from 80h up: each byte as
// it is, NUL as 0 and scan code 3, LF as Enter unless it follows a CR with
// no pause between them.
class PlainKeys {
 public:
  void Feed(std::string_view bytes, milliseconds elapsed) {
    if (!bytes.empty()) Pause(elapsed);
    for (char c : bytes) {
      const auto byte = static_cast<std::uint8_t>(c);
      if (byte == 0x1B || byte >= 0x80) plain_ = false;
      if (byte == 0) {
        keys_ += std::string("\0\x03", 2);
      } else if (byte != '\n' || !after_cr_) {
        keys_ += byte == '\n' ? '\r' : c;
      }
      after_cr_ = byte == '\r';
    }
  }
  void Pause(milliseconds elapsed) {
    if (elapsed >= KeyDecoder::kEscPause) after_cr_ = false;
  }
  bool plain() const { return plain_; }
  const std::string& keys() const { return keys_; }

 private:
  std::string keys_;
  bool after_cr_ = false;
  bool plain_ = true;
};

std::string DecodeKeys(FuzzedDataProvider& input) {
  KeyDecoder decoder;
  PlainKeys plain;
  std::string keys;
  const int steps = input.ConsumeIntegralInRange(0, 64);
  for (int i = 0; i < steps && input.remaining_bytes() > 0; ++i) {
    const milliseconds elapsed(input.ConsumeIntegralInRange(0, 120));
    if (input.ConsumeBool()) {
      decoder.Pause(elapsed);
      plain.Pause(elapsed);
    } else {
      const std::string bytes = input.ConsumeRandomLengthString(24);
      decoder.Feed(bytes, elapsed);
      plain.Feed(bytes, elapsed);
    }
    keys += decoder.TakeKeys();
  }
  decoder.Pause(KeyDecoder::kEscPause);
  Check(!decoder.WaitingForPause(), "a pause leaves no escape sequence waiting");
  keys += decoder.TakeKeys();
  if (plain.plain()) Check(keys == plain.keys(), "plain bytes come through as their keys");
  return keys;
}

void ReadLines(const std::string& keys, std::size_t capacity, std::size_t break_at) {
  MemoryBackend backend(keys);
  if (break_at <= keys.size()) backend.BreakBeforeKey(break_at);
  Console console(backend);
  try {
    for (;;) {
      const std::string line = console.ReadLine(capacity);
      Check(line.size() <= capacity && line.size() <= 126, "a line within its capacity");
      for (char c : line) {
        const auto byte = static_cast<std::uint8_t>(c);
        Check(byte >= 0x20 && byte != 0x7F, "a line holds only characters from 20h");
      }
      const Screen& screen = console.screen();
      Check(screen.cursor_x() >= 1 && screen.cursor_x() <= Screen::kColumns &&
                screen.cursor_y() >= 1 && screen.cursor_y() <= Screen::kRows,
            "the cursor stays on the screen");
    }
  } catch (const ProgramEnd& end) {
    Check(end.status == kBreakStatus, "no keys left, or a break, ends with status 255");
  }
}

}  // namespace
}  // namespace tovrin::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const std::size_t capacity = input.ConsumeIntegralInRange<std::size_t>(0, 255);
  const std::size_t break_at = input.ConsumeIntegralInRange<std::size_t>(0, 4096);
  const std::string keys = tovrin::fuzz::DecodeKeys(input);
  tovrin::fuzz::ReadLines(keys, capacity, break_at);
  return 0;
}
