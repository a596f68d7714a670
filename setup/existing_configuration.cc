// --edit: the TOVRIN.CFG in the current directory, read as the updater
// reads it, as the values the dialog and the colour editor start from. A
// file that is not the five lines the setup writes is refused before
// anything is asked, so that nothing is written from a misread file.

#include <optional>
#include <string>

#include "config/configuration.h"
#include "runtime/dos_file.h"
#include "runtime/file_failure.h"
#include "runtime/host_texts.h"
#include "runtime/run_error.h"
#include "setup/error_sites.h"
#include "setup/setup.h"

namespace tovrin {

namespace {

constexpr int kConfigurationLines = 5;

// The lines of `bytes` as the text-file rules count them: each ends at a
// carriage return (the line feed after one belongs to it), a last line may
// lack its end, and a Ctrl-Z ends the file.
struct LineCount {
  int lines = 0;
  bool lone_line_feeds = false;  // a line feed with no carriage return before it
  bool cut_by_ctrl_z = false;    // bytes follow a Ctrl-Z
};

LineCount CountLines(std::string_view bytes) {
  LineCount count;
  const std::size_t end = bytes.find('\x1A');
  count.cut_by_ctrl_z = end != std::string_view::npos && end + 1 < bytes.size();
  bytes = bytes.substr(0, end);
  bool open_line = false;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r') {
      ++count.lines;
      open_line = false;
      if (i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    } else {
      open_line = true;
      if (bytes[i] == '\n') count.lone_line_feeds = true;
    }
  }
  if (open_line) ++count.lines;
  return count;
}

// What is wrong with a file that is not five lines: for the screen, and
// for standard error with what to do about it.
struct ShapeFault {
  std::string message;
  std::string reason;
};

std::optional<ShapeFault> FindShapeFault(std::string_view bytes) {
  const LineCount count = CountLines(bytes);
  if (count.lines == kConfigurationLines) return std::nullopt;
  if (count.lone_line_feeds) {
    return ShapeFault{"Error in TOVRIN.CFG: lines end with LF alone,  Aborting ...",
                      "its lines end with LF alone, where tovrin reads CR LF; convert it (" +
                          LineEndRemedy("TOVRIN.CFG") +
                          "), or run tovrin-setup without --edit to write a new one"};
  }
  const std::string lines = std::to_string(count.lines) + (count.lines == 1 ? " line" : " lines");
  std::string reason = "it holds " + lines;
  if (count.cut_by_ctrl_z) reason += " up to the Ctrl-Z (1Ah) that ends it";
  reason += ", not the 5 that tovrin reads; run tovrin-setup without --edit to write a new one";
  return ShapeFault{"Error in TOVRIN.CFG: " + lines + ", not 5,  Aborting ...", reason};
}

}  // namespace

void Setup::ReadExistingConfiguration() {
  Configuration configuration;
  FileFailure failure;
  if (const int error = ReadConfiguration(kConfigurationFileName, &configuration, &failure, disk_);
      error != 0) {
    if (error == kFileNotFound) {
      failure.reason +=
          "; run tovrin-setup in the directory of the node's TOVRIN.CFG, or "
          "without --edit to write a new one";
    }
    ReportAndEnd("Error in locating TOVRIN.CFG,  Aborting ...",
                 DescribeFailure("cannot open", failure));
  }

  // The reader takes any file: the number of its lines shows in its bytes.
  DosFile file;
  if (file.Open(kConfigurationFileName, kOpenReadOnly, disk_) != 0) {
    ReportAndEnd("Error in locating TOVRIN.CFG,  Aborting ...",
                 DescribeFailure("cannot open", file.failure()));
  }
  std::string bytes;
  char buffer[4096];
  for (std::size_t moved = 1; moved != 0;) {
    if (const int error = file.Read(buffer, sizeof buffer, &moved); error != 0) {
      throw RunError{error, setup_sites::kExistingConfigurationRead,
                     DescribeFailure("cannot read", file.failure())};
    }
    bytes.append(buffer, moved);
  }
  const FileFailure named = file.failure();
  if (const int error = file.Close(); error != 0) {
    throw RunError{error, setup_sites::kExistingConfigurationClose,
                   DescribeFailure("cannot close", file.failure())};
  }
  if (const auto fault = FindShapeFault(bytes)) {
    ReportAndEnd(fault->message,
                 DescribeFailure("cannot edit", {named.dos_name, named.resolved, fault->reason}));
  }
  existing_ = configuration;
}

}  // namespace tovrin
