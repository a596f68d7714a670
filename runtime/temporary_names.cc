// The names of the temporary files, the same on every host.

#include <string>
#include <string_view>

#include "runtime/replacement_file.h"
#include "runtime/temporary_files.h"

namespace tovrin::temporary_files {
namespace {

constexpr std::size_t kNumberLength = 6;

}  // namespace

std::string TemporaryName(std::string_view base, int number) {
  std::string name = ".";
  name += base;
  name += kTemporaryMark;
  name += "00000";
  name += static_cast<char>('0' + number);
  return name;
}

bool IsTemporaryName(std::string_view name) {
  const std::size_t tail = kTemporaryMark.size() + kNumberLength;
  if (name.size() <= tail + 1 || name[0] != '.') return false;
  const std::string_view end = name.substr(name.size() - tail);
  if (end.substr(0, kTemporaryMark.size()) != kTemporaryMark) return false;
  const std::string_view number = end.substr(kTemporaryMark.size());
  return number.substr(0, kNumberLength - 1) == "00000" && number.back() >= '0' &&
         number.back() < '0' + kNamesPerTarget;
}

}  // namespace tovrin::temporary_files
