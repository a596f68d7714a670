#pragma once

// What a sysop needs to know about a failed file operation, beyond its DOS
// error number: the file as the program named it, the Linux path that name
// was resolved to, and the system's reason. It becomes the one line a
// program writes on standard error for the failure:
//
//   tovrin: cannot open caller log C:\PCB\CALLER (/srv/bbs/PCB/CALLER): No such file or directory
//
// that is "PROGRAM: WHAT NAME (RESOLVED): REASON".

#include <string>
#include <string_view>

namespace tovrin {

struct FileFailure {
  std::string dos_name;  // as the program names the file
  // The absolute Linux path the name was resolved to, or why it was not
  // ("drive C: not mapped").
  std::string resolved;
  std::string reason;  // the system's message, or what to do; "" while nothing failed
};

// The absolute form of a host path: a relative one is taken from the
// current directory. On Windows it is written as Windows writes paths, with
// backslashes.
std::string AbsoluteHostPath(const std::string& host_path);

// A failed system call on `host_path`, for the DOS name `dos_name`.
FileFailure SystemFailure(std::string_view dos_name, const std::string& host_path,
                          int error_number);

// A DOS name that resolves to no Linux path because its drive is not
// mapped; the reason names the environment variable to set.
FileFailure UnmappedDriveFailure(std::string_view dos_name);

// A DOS name as messages show it: without the final "." that marks an
// empty extension ("C:\PCB\GEN\10." is shown as "C:\PCB\GEN\10").
std::string ShownDosName(std::string_view dos_name);

// "WHAT NAME (RESOLVED): REASON", the line without the program's name and
// line end. Control characters show as "?", so that the line stays one
// line. A failure without a name (a configuration line that names no file)
// gives "WHAT: REASON".
std::string DescribeFailure(std::string_view what, const FileFailure& failure);

}  // namespace tovrin
