#pragma once

// What a DOS name means on the host: each component is the existing entry of
// its directory that matches it, case-insensitively when there is no exact
// match, or the name as written when nothing matches (so that a new file is
// created as written). The disk is reached through DiskInterface, so that the
// rule can be tested against a fake one.

#include <string>
#include <string_view>
#include <vector>

#include "runtime/dos_name.h"

namespace tovrin {

// The host calls the lookup needs.
class DiskInterface {
 public:
  virtual ~DiskInterface() = default;
  // Whether `path` names an entry (a dangling symbolic link counts).
  virtual bool Exists(const std::string& path) = 0;
  // The names in `directory`, or false when it cannot be read.
  virtual bool ReadDirectory(const std::string& directory, std::vector<std::string>* names) = 0;
};

// The host's own file system.
class HostDisk : public DiskInterface {
 public:
  bool Exists(const std::string& path) override;
  bool ReadDirectory(const std::string& directory, std::vector<std::string>* names) override;
};

// The entry of `directory` ("" for the current one) that `name` means: itself
// if it exists, else the first case-insensitive match in sorted order, else
// `name` as written.
std::string MatchEntry(DiskInterface& disk, const std::string& directory, const std::string& name);

// The host path of a DOS name taken apart: each component matched in the
// directory the components before it resolved to.
std::string LookUpDosName(const DosName& name, DiskInterface& disk);

// Turns a DOS name into the host path it means: the name's rules, then the
// lookup of its components. Returns 0, or 3 for a drive that is not mapped.
int ResolveDosPath(std::string_view dos_name, const DriveMap& drives, DiskInterface& disk,
                   std::string* host_path);
// The same with the environment's drives and the file layer's disk: the
// host's own, or the one a LookupDiskScope put in its place.
int ResolveDosPath(std::string_view dos_name, std::string* host_path);

// The disk the file layer's lookups use now: the host's, or the one of the
// innermost LookupDiskScope. Its ReadDirectory gives a run's cached listing.
DiskInterface& LookupDisk();

// While it lives, the file layer looks names up through `disk` instead of
// the host's (a run puts a DirectoryCache there). Scopes nest; each must end
// before the one it replaced, on the thread that began it.
class LookupDiskScope {
 public:
  explicit LookupDiskScope(DiskInterface& disk);
  ~LookupDiskScope();
  LookupDiskScope(const LookupDiskScope&) = delete;
  LookupDiskScope& operator=(const LookupDiskScope&) = delete;

 private:
  DiskInterface* previous_;
};

}  // namespace tovrin
