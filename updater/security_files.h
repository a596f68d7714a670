#pragma once

// Security files are the host's login display files: each is rebuilt as its
// template NAME.TMP followed by the banner, in the security directory.

#include <cstddef>
#include <string>
#include <string_view>

#include "runtime/dos_file.h"
#include "runtime/replacement_file.h"

namespace tovrin {

// The line on standard error that says the security files of `directory`
// are rewritten in place, and why: told once per run and directory.
//   tovrin: rewriting security files in place in /srv/bbs/PCB/GEN: the
//   directory cannot be written (Permission denied)
void TellRewrittenInPlace(const std::string& directory, const std::string& reason);

// DOS paths of a slot's two files. The slot's filling blanks stay in the
// template's name (8.3 naming disregards them); the security file's
// trailing dot marks its empty extension. Both are matched to existing
// files without regard to case, as DOS does.
std::string SecurityFilePath(std::string_view directory, std::string_view name);
std::string TemplatePath(std::string_view directory, std::string_view slot);

// The blocks in which the old end-of-file mark is looked for.
inline constexpr std::size_t kTemplateBlockSize = 512;

// Leaves out of the `count` bytes at `bytes`, the start of a whole number of
// 512-byte blocks of the template followed by the rest of it when `count`
// reaches its end, each 1Ah (Ctrl-Z) that ends a block: the old end-of-file
// mark. A short last block ends at the template's end. Returns the bytes
// kept, moved together at the start.
std::size_t DropEndOfFileMarks(char* bytes, std::size_t count);

// Copies `source` into `target` through `buffer`, whose `size` is a whole
// number of blocks, a chunk of blocks per read and write, without the old
// end-of-file marks. A write that falls short (a full disk) ends the run
// with the run-time error stop, so that a cut template is never committed.
void CopyTemplate(DosFile& source, ReplacementFile& target, char* buffer, std::size_t size);

}  // namespace tovrin
