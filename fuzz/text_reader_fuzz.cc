// The text-file reader against the text-file rules: the first input byte is
// the capacity of the receiving value, the rest is the file.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "runtime/run_error.h"
#include "runtime/text_file.h"

namespace tovrin::fuzz {
namespace {

constexpr ErrorSite kSite{0x00FF, 0x0001};

void ReadWholeFile(std::size_t capacity, std::string_view bytes) {
  Check(WriteHostFile(ScratchDirectory() + "/TEXT.TXT", bytes), "scratch file written");
  const std::vector<std::string> expected = RuleTextLines(bytes, capacity);

  TextReader reader(kSite);
  // The file was written as TEXT.TXT, so opening it in lower case also relies on names being
  // matched without regard to case.
  Check(reader.Open("text.txt") == 0, "an existing text file opens");
  std::size_t lines = 0;
  while (!reader.AtEnd()) {
    // Has to come before the comparison, which would otherwise index past the end of `expected`.
    Check(lines < expected.size(), "the reader gives no more lines than the text holds");
    Check(reader.ReadLine(capacity) == expected[lines], "each line as the rules give it");
    ++lines;
  }
  // Catches a reader that reports the end too early, which the loop alone would not notice.
  Check(lines == expected.size(), "the reader gives every line of the text");
  // The second round shows that a read past the end leaves the reader at the end.
  for (int past_end = 0; past_end < 2; ++past_end) {
    Check(reader.ReadLine(capacity).empty(), "reading past the end gives empty lines");
    Check(reader.AtEnd(), "the end stays the end");
  }
  Check(reader.Close() == 0, "the file closes");
}

}  // namespace
}  // namespace tovrin::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The capacity takes one byte, so an empty input has nothing to test; a single byte tests an
  // empty file.
  if (size == 0) return 0;
  tovrin::fuzz::ReadWholeFile(data[0],
                              std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
  return 0;
}
