#pragma once

// What the fuzz targets share: a scratch board directory made once per
// process (in memory when /dev/shm is there) that is the current directory
// and is emptied before every input, the split of one input into the files
// of a board, and a check that stops on a broken promise.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/temporary_files.h"  // kTemporaryMark, what temporary files' names hold

namespace tovrin::fuzz {

// Inputs that stand for several files hold them one after the other, each
// followed by this mark; the corpus script writes them the same way.
inline constexpr std::string_view kSectionMark = "\n@@@@\n";

// The parts of `input` between section marks: always at least one part.
std::vector<std::string_view> SplitSections(std::string_view input);

// The scratch directory: made on the first call (in TOVRIN_FUZZ_SCRATCH
// when set), made the current directory, and removed when the process exits
// normally; a crash leaves it behind. Drive letters A
// to P and R to Z map to it through TOVRIN_DRIVE_X; Q stays unmapped.
const std::string& ScratchDirectory();
// Removes everything inside the scratch directory.
void EmptyScratchDirectory();

// Writes `bytes` to the host path `path`, making its directories first.
// False when that is impossible (a file stands where a directory must be).
bool WriteHostFile(const std::string& path, std::string_view bytes);
// The bytes of a host file; false when it cannot be read.
bool ReadHostFile(const std::string& path, std::string* bytes);

// Host paths, in a fixed order, of every entry below the scratch directory whose name holds
// `part`.
std::vector<std::string> FindEntries(std::string_view part);

// True when the DOS name cannot lead out of the scratch directory: no ".."
// anywhere and no "/" or "\" first. Drive letters map inside it.
bool StaysInScratch(std::string_view dos_name);

// The host path a DOS name resolves to now, or "" when it cannot resolve.
std::string HostPath(std::string_view dos_name);

// The lines of a text file with `bytes`, worked out from the text-file
// rules alone: the text ends at the first Ctrl-Z; a line ends at CR, and a
// LF right after the CR belongs to that line end; each line is cut to
// `capacity` characters. Reading on past the last of them gives "".
std::vector<std::string> RuleTextLines(std::string_view bytes, std::size_t capacity);

// Aborts with `what` on standard error when `condition` is false, so that
// libFuzzer keeps the input as a crash.
void Check(bool condition, const char* what);

}  // namespace tovrin::fuzz
