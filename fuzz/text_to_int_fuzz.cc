// Text-to-integer and the text part helpers fed any text and any numbers.
// The conversion is checked against the rule worked out another way (the
// standard library's own digit parser on the digits alone); the helpers
// against what their results must mean.

#include <fuzzer/FuzzedDataProvider.h>

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "runtime/text.h"

namespace tovrin::fuzz {
namespace {

// Blanks, an optional sign, then decimal digits or "$" and hex digits to
// the end; anything else, nothing at all, or a value outside int32 is 0.
std::int32_t RuleTextToInt(std::string_view text) {
  text.remove_prefix(std::min(text.find_first_not_of(' '), text.size()));
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  if (!text.empty() && text[0] == '$') {
    base = 16;
    text.remove_prefix(1);
  }
  const std::string_view digits = base == 16 ? "0123456789abcdefABCDEF" : "0123456789";
  if (text.empty() || text.find_first_not_of(digits) != std::string_view::npos) return 0;
  std::uint64_t magnitude = 0;
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
  if (error != std::errc() || end != text.data() + text.size()) return 0;  // past 64 bits
  const std::int64_t value =
      negative ? -static_cast<std::int64_t>(std::min<std::uint64_t>(magnitude, 1ull << 40))
               : static_cast<std::int64_t>(std::min<std::uint64_t>(magnitude, 1ull << 40));
  if (value < INT32_MIN || value > INT32_MAX) return 0;
  return static_cast<std::int32_t>(value);
}

void CheckConversion(std::string_view text) {
  const std::int32_t value = TextToInt(text);
  Check(value == RuleTextToInt(text), "text-to-integer follows the conversion rule");
  Check(TextToInt16(text) == static_cast<std::int16_t>(static_cast<std::uint16_t>(value)),
        "the 16-bit result keeps the low 16 bits");
  const std::string written = IntToText(value);
  Check(TextToInt(written) == value, "a number written as text reads back");
  Check(written == std::to_string(value), "numbers are written in plain decimal");
}

void CheckParts(std::string_view text, long start, long count) {
  const std::string part = Copy(text, start, count);
  const std::string rest = Delete(text, start, count);
  Check(part.size() <= static_cast<std::size_t>(std::max(count, 0L)), "a part is at most count");
  Check(part.size() + rest.size() == text.size(), "Copy and Delete share out the text");
  // The part is cut out where it stands: putting it back gives the text.
  const std::size_t offset =
      std::min(static_cast<std::size_t>(std::max(start, 1L) - 1), rest.size());
  Check(rest.substr(0, offset) + part + rest.substr(offset) == std::string(text),
        "Delete leaves the text around the part that Copy takes");

  const int at = Pos(part, text);
  if (part.empty()) {
    Check(at == 0, "an empty part is never found");
  } else {
    Check(at >= 1 && text.substr(static_cast<std::size_t>(at - 1), part.size()) == part,
          "a part of the text is found where it occurs");
    Check(text.substr(0, static_cast<std::size_t>(at) + part.size() - 2).find(part) ==
              std::string_view::npos,
          "Pos finds the first occurrence");
  }
  const std::string upper = UpperCase(text);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    Check(upper[i] == ((c >= 'a' && c <= 'z') ? c - 32 : c), "upper-casing changes only a-z");
  }
}

}  // namespace
}  // namespace tovrin::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const long start = input.ConsumeIntegral<long>();
  const long count = input.ConsumeIntegral<long>();
  const std::string text = input.ConsumeRemainingBytesAsString();
  tovrin::fuzz::CheckConversion(text);
  tovrin::fuzz::CheckParts(text, start, count);
  return 0;
}
