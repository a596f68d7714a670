#pragma once

// How a program ends early. A failed file or console operation throws a
// RunError carrying the DOS error number and the place of the failure; a
// failure the program reports itself, and Ctrl-Break, throw ProgramEnd.
// RunConsoleProgram ends the program with them; the few other places that
// catch them, and why, are listed in docs/ARCHITECTURE.md ("Ends, failures
// and error sites").

#include <cstdint>
#include <string>
#include <utility>

namespace tovrin {

// The place of a failing operation, shown as "SSSS:OOOO" in the report.
// Each module owns one segment; each failing call site its own offset.
struct ErrorSite {
  std::uint16_t segment;
  std::uint16_t offset;
};

// Segments of the modules; the offsets are listed beside the code.
inline constexpr std::uint16_t kRuntimeSegment = 0x0001;
inline constexpr std::uint16_t kConfigSegment = 0x0003;
inline constexpr std::uint16_t kUpdaterSegment = 0x0010;
inline constexpr std::uint16_t kSetupSegment = 0x0020;

// DOS error numbers used across the programs.
inline constexpr int kFileNotFound = 2;
inline constexpr int kPathNotFound = 3;
inline constexpr int kTooManyOpenFiles = 4;
inline constexpr int kAccessDenied = 5;
inline constexpr int kInvalidHandle = 6;     // an operation on a file that is not open
inline constexpr int kDiskReadError = 100;   // a whole record was due, fewer bytes came
inline constexpr int kDiskWriteError = 101;  // fewer bytes were written than due
inline constexpr int kWriteProtected = 150;
inline constexpr int kDriveNotReady = 152;

// `diagnostic` is the line for standard error without the program's name,
// as DescribeFailure (runtime/file_failure.h) makes it: what failed, the
// file's DOS name and Linux path, and the system's reason.
struct RunError {
  RunError(int code, ErrorSite site, std::string diagnostic = {})
      : code(code), site(site), diagnostic(std::move(diagnostic)) {}

  int code;
  ErrorSite site;
  std::string diagnostic;
};

// A failure the program reports itself carries its `diagnostic`, as above;
// an ordinary early end (an entry that is not announced, Ctrl-Break) has
// none.
struct ProgramEnd {
  explicit ProgramEnd(int status, std::string diagnostic = {})
      : status(status), diagnostic(std::move(diagnostic)) {}

  int status;
  std::string diagnostic;
};

inline constexpr int kBreakStatus = 255;

// "Runtime error 100 at 0010:0042." followed by "\n".
std::string FormatRunErrorReport(const RunError& error);

}  // namespace tovrin
