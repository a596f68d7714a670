#pragma once

// Files that are replaced whole or not at all, and the removal of the
// temporary files of replacements that a signal cut short.

#include <cstddef>
#include <string>
#include <string_view>

#include "runtime/dos_file.h"

namespace tovrin {

// Removes the temporary files of the replacements under way. Safe in a
// signal handler: a program killed by SIGTERM or SIGHUP leaves no stray
// temporary file behind (SIGKILL cannot be caught and may leave one).
void RemoveUnfinishedReplacements();

// A file replaced whole or not at all: the new content goes into a temporary
// file in the same directory, which Commit() renames over the target. The
// destructor removes the temporary file unless Commit() succeeded.
class ReplacementFile {
 public:
  ReplacementFile() = default;
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  // Fails as creating the target would: 3 for a missing directory, 5 for an
  // existing target that cannot be written or a directory that cannot take a
  // new file, 150 on a read-only file system. An existing target's
  // permission bits carry over to the new file.
  int Begin(std::string_view dos_name);
  int Write(const void* buffer, std::size_t count, std::size_t* moved);
  // Sets the permission bits, closes and renames the temporary file over the
  // target. There is no sync: the rename is atomic against crashes of the
  // program; against power loss it relies on the file system ordering the
  // data before the rename, as ext4 does for a rename over an existing file.
  int Commit();
  // Removes the temporary file now (also done by the destructor).
  void Abandon();

  const std::string& target_path() const { return target_path_; }
  const std::string& temporary_path() const { return temporary_path_; }

 private:
  DosFile file_;
  std::string target_path_;
  std::string temporary_path_;
  unsigned mode_ = 0;  // an existing target's permission bits and owner
  unsigned owner_ = 0;
  unsigned group_ = 0;
  bool keep_mode_ = false;
  int pending_slot_ = -1;  // where a signal handler finds temporary_path_
};

}  // namespace tovrin
