#include "runtime/file_failure.h"

#include <cstring>
#include <optional>

#include "runtime/dos_name.h"

namespace tovrin {

namespace {

void AppendPrintable(std::string& line, std::string_view text) {
  for (char c : text) {
    const bool control = static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
    line += control ? '?' : c;
  }
}

}  // namespace

FileFailure SystemFailure(std::string_view dos_name, const std::string& host_path,
                          int error_number) {
  return {std::string(dos_name), AbsoluteHostPath(host_path), std::strerror(error_number)};
}

FileFailure UnmappedDriveFailure(std::string_view dos_name) {
  const char letter = DosNameDrive(dos_name).value_or('?');
  const std::string drive = std::string(1, letter) + ":";
  return {std::string(dos_name), "drive " + drive + " not mapped",
          "set TOVRIN_DRIVE_" + std::string(1, letter) + " to the directory of drive " + drive};
}

std::string ShownDosName(std::string_view dos_name) {
  // "." and ".." as the last component are directories, not empty extensions.
  if (dos_name.size() >= 2 && dos_name.back() == '.') {
    const char before = dos_name[dos_name.size() - 2];
    if (before != '.' && before != '\\' && before != '/' && before != ':') {
      dos_name.remove_suffix(1);
    }
  }
  return std::string(dos_name);
}

std::string DescribeFailure(std::string_view what, const FileFailure& failure) {
  std::string line;
  AppendPrintable(line, what);
  if (!failure.dos_name.empty()) {
    line += ' ';
    AppendPrintable(line, ShownDosName(failure.dos_name));
    line += " (";
    AppendPrintable(line, failure.resolved);
    line += ')';
  }
  line += ": ";
  AppendPrintable(line, failure.reason);
  return line;
}

}  // namespace tovrin
