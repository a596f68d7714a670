#include "runtime/text.h"

namespace tovrin {

namespace {

// The zero-based offset and length of the part [start, start+count) of a text
// of `size` characters, with the out-of-range rules applied.
struct Range {
  std::size_t offset;
  std::size_t length;
};

Range ClampRange(std::size_t size, long start, long count) {
  if (start < 1) start = 1;
  if (count < 0) count = 0;
  const auto offset = static_cast<std::size_t>(start - 1);
  if (offset >= size) return {size, 0};
  const std::size_t rest = size - offset;
  const auto wanted = static_cast<unsigned long>(count);
  return {offset, wanted < rest ? static_cast<std::size_t>(wanted) : rest};
}

int DigitValue(char c, bool hex) {
  if (c >= '0' && c <= '9') return c - '0';
  if (hex && c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (hex && c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string Copy(std::string_view text, long start, long count) {
  const Range range = ClampRange(text.size(), start, count);
  return std::string(text.substr(range.offset, range.length));
}

int Pos(std::string_view part, std::string_view text) {
  if (part.empty()) return 0;
  const std::size_t at = text.find(part);
  return at == std::string_view::npos ? 0 : static_cast<int>(at) + 1;
}

std::string Delete(std::string_view text, long start, long count) {
  const Range range = ClampRange(text.size(), start, count);
  std::string result(text.substr(0, range.offset));
  result.append(text.substr(range.offset + range.length));
  return result;
}

char UpCase(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string UpperCase(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = UpCase(c);
  return result;
}

std::int32_t TextToInt(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  bool hex = false;
  if (i < text.size() && text[i] == '$') {
    hex = true;
    ++i;
  }
  if (i == text.size()) return 0;  // nothing, a sign alone or "$" alone

  // The magnitude may reach 2^31 for the most negative value; anything past
  // that is out of range whatever follows, so the sum stops growing there.
  constexpr std::uint64_t kLimit = std::uint64_t{1} << 31;
  const unsigned base = hex ? 16 : 10;
  std::uint64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    const int digit = DigitValue(text[i], hex);
    if (digit < 0) return 0;
    magnitude = magnitude * base + static_cast<unsigned>(digit);
    if (magnitude > kLimit) magnitude = kLimit + 1;
  }
  if (negative) {
    if (magnitude > kLimit) return 0;
    return static_cast<std::int32_t>(-static_cast<std::int64_t>(magnitude));
  }
  if (magnitude >= kLimit) return 0;
  return static_cast<std::int32_t>(magnitude);
}

std::int16_t TextToInt16(std::string_view text) {
  const auto low = static_cast<std::uint16_t>(static_cast<std::uint32_t>(TextToInt(text)));
  return static_cast<std::int16_t>(low);
}

std::string IntToText(std::int64_t value) { return std::to_string(value); }

}  // namespace tovrin
