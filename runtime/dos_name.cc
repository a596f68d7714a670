#include "runtime/dos_name.h"

#include <algorithm>

#include "runtime/run_error.h"
#include "runtime/text.h"

namespace tovrin {

namespace {

constexpr std::size_t kDosNameLength = 79;

bool IsDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

std::string TrimDosComponent(std::string_view component) {
  if (component == "." || component == "..") return std::string(component);
  const std::size_t dot = component.rfind('.');
  std::string_view base = component.substr(0, dot);
  std::string_view extension =
      dot == std::string_view::npos ? std::string_view() : component.substr(dot + 1);
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  std::string name(base);
  if (!extension.empty()) {
    name += '.';
    name += extension;
  }
  return name;
}

std::optional<std::string> TypedDriveMap(std::string_view value) {
  const auto trim_blanks = [&value] {
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
      value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  };
  trim_blanks();
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
    value.remove_prefix(1);
    value.remove_suffix(1);
  }
  if (value.empty()) return std::nullopt;
  return std::string(value);
}

std::optional<char> DosNameDrive(std::string_view dos_name) {
  dos_name = dos_name.substr(0, dos_name.find('\0'));
  if (dos_name.size() < 2 || dos_name[1] != ':' || !IsDriveLetter(dos_name[0])) return std::nullopt;
  return UpCase(dos_name[0]);
}

int CanonicaliseDosName(std::string_view dos_name, const DriveMap& drives, DosName* name) {
  // A DOS name ends at its first NUL, as the system calls would end it.
  dos_name = dos_name.substr(0, dos_name.find('\0'));
  std::string text(dos_name.substr(0, kDosNameLength));
  std::replace(text.begin(), text.end(), '\\', '/');

  DosName result;
  std::string_view rest = text;
  if (const std::optional<char> drive = DosNameDrive(rest)) {
    std::optional<std::string> root = drives(*drive);
    if (!root) return kPathNotFound;
    result.root = std::move(*root);
    while (result.root.size() > 1 && result.root.back() == '/') result.root.pop_back();
    if (result.root.empty()) result.root.push_back('/');
    rest.remove_prefix(2);
  } else if (!rest.empty() && rest[0] == '/') {
    result.root.push_back('/');
  }
  result.trailing_separator = !rest.empty() && rest.back() == '/';

  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string_view component = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (!component.empty()) result.components.push_back(TrimDosComponent(component));
  }
  *name = std::move(result);
  return 0;
}

}  // namespace tovrin
