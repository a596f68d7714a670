#include "runtime/command_line.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "runtime/host_texts.h"
#include "runtime/process.h"
#include "runtime/version.h"

namespace tovrin {

InfoRequest ReadInfoRequest(int argc, const char* const* argv) {
  if (argc != 2) return InfoRequest::kNone;
  const std::string_view argument = argv[1];
  if (argument == "--help") return InfoRequest::kHelp;
  if (argument == "--version") return InfoRequest::kVersion;
  return InfoRequest::kNone;
}

std::string VersionLine(std::string_view program) {
  std::string line(program);
  line += ' ';
  line += kProjectVersion;
  line += '\n';
  return line;
}

std::optional<int> AnswerInfoRequest(int argc, const char* const* argv, const ProgramInfo& info,
                                     int out) {
  const InfoRequest request = ReadInfoRequest(argc, argv);
  if (request == InfoRequest::kNone) return std::nullopt;
  const std::string answer =
      request == InfoRequest::kHelp ? std::string(info.help) : VersionLine(info.name);
  if (WriteAll(out, answer)) return 0;
  // A help text lost on a full disk must not pass for one that was shown.
  // Written as the bytes they are, as every line the programs write.
  const std::string reason = ErrnoReason(errno);
  WriteAll(STDERR_FILENO,
           std::string(info.name) + ": cannot write to standard output: " + reason + "\n");
  return 1;
}

}  // namespace tovrin
