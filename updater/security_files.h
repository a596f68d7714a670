#pragma once

// Security files are the host's login display files: each is rebuilt as its
// template NAME.TMP followed by the banner, in the security directory.

#include <cstddef>
#include <string>
#include <string_view>

#include "runtime/dos_file.h"
#include "runtime/replacement_file.h"

namespace tovrin {

// DOS paths of a slot's two files. The slot's filling blanks stay in the
// template's name (8.3 naming disregards them); the security file's
// trailing dot marks its empty extension. Both are matched to existing
// files without regard to case, as DOS does.
std::string SecurityFilePath(std::string_view directory, std::string_view name);
std::string TemplatePath(std::string_view directory, std::string_view slot);

// Copies `source` into `target` through `buffer`, block by block. A 1Ah
// (Ctrl-Z) that ends a block or the template is the old end-of-file mark
// and is left out. A write that falls short (a full disk) ends the run with
// the run-time error stop, so that a cut template is never committed.
void CopyTemplate(DosFile& source, ReplacementFile& target, char* buffer, std::size_t size);

}  // namespace tovrin
