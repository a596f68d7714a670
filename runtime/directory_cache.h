#pragma once

// A disk for the name lookups of one run: each directory is read once, and
// its names answer every later lookup in it, exact or case-insensitive,
// without a system call. A run that rebuilds thirty files in one directory
// thus reads that directory once instead of testing sixty paths.
//
// The names are those the directory held when it was read. Within a run
// that is what matters: the names the run looks up are its inputs, which it
// never creates, and the files it writes, each looked up once before it is
// written (a file it creates is named as written, as it would be anyway).

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "runtime/dos_lookup.h"

namespace tovrin {

class DirectoryCache : public DiskInterface {
 public:
  explicit DirectoryCache(DiskInterface& disk) : disk_(disk) {}

  // From the names of the entry's directory; from the disk itself where that
  // directory cannot be read (it may still be searchable).
  bool Exists(const std::string& path) override;
  bool ReadDirectory(const std::string& directory, std::vector<std::string>* names) override;

 private:
  // The sorted names of `directory`, read on first use; nullptr when it
  // cannot be read.
  const std::vector<std::string>* Names(const std::string& directory);

  DiskInterface& disk_;
  std::map<std::string, std::optional<std::vector<std::string>>> names_;
};

}  // namespace tovrin
