#pragma once

// What a DOS name means on the host: each component is the existing entry of
// its directory that matches it, case-insensitively when there is no exact
// match, or the name as written when nothing matches (so that a new file is
// created as written). The disk is reached through DiskInterface, so that the
// rule can be tested against a fake one.
//
// A name is looked for first as written, then in upper case, then in lower
// case, each a single test of one path; only when none of those exists is
// the directory listed, so that finding a name costs the same however many
// other files its directory holds. The host names its files in upper case
// (DOSBox too), dosemu2 in lower case: the listing is for names in mixed
// case, and for names that are not there at all.

#include <string>
#include <string_view>
#include <vector>

#include "runtime/dos_name.h"

namespace tovrin {

// The host calls the lookup needs, and a memory of the names found.
class DiskInterface {
 public:
  virtual ~DiskInterface() = default;
  // Whether `path` names an entry (a dangling symbolic link counts).
  virtual bool Exists(const std::string& path) = 0;
  // The names in `directory`, or false when it cannot be read.
  virtual bool ReadDirectory(const std::string& directory, std::vector<std::string>* names) = 0;

  // The entry of `directory` found or made earlier for `name`, matched
  // without regard to case; "" when there is none. The host's own disk
  // remembers nothing; a run's NameMemory does (runtime/name_memory.h).
  virtual std::string Recall(const std::string& directory, const std::string& name) {
    (void)directory;
    (void)name;
    return {};
  }
  // Takes note that `entry` of `directory` is the file its name means.
  virtual void Remember(const std::string& directory, const std::string& entry) {
    (void)directory;
    (void)entry;
  }
};

// The host's own file system (its calls are the file layer's host's:
// runtime/file_host_*.cc).
class HostDisk : public DiskInterface {
 public:
  bool Exists(const std::string& path) override;
  bool ReadDirectory(const std::string& directory, std::vector<std::string>* names) override;
};

// The host's disk with no memory of names, for a lookup that is no part of
// a run's: what the file layer looks through when it is given no disk.
DiskInterface& PlainHostDisk();

// The entry of `directory` ("" for the current one) that `name` means: the
// one the disk recalls for it, else `name` itself if it exists, else its
// upper-case form, else its lower-case form, else the first
// case-insensitive match of the listing in sorted order, else `name` as
// written. An entry found is remembered; a name not found is not.
std::string MatchEntry(DiskInterface& disk, const std::string& directory, const std::string& name);

// Tells `disk` that the file at `host_path`, as a lookup through it gave
// it, is being made: from now on the same DOS name in any case means it,
// also before it exists.
void RememberMadeFile(DiskInterface& disk, const std::string& host_path);

// The host path of a DOS name taken apart: each component matched in the
// directory the components before it resolved to.
std::string LookUpDosName(const DosName& name, DiskInterface& disk);

// Turns a DOS name into the host path it means: the name's rules, then the
// lookup of its components. Returns 0, or 3 for a drive that is not mapped.
int ResolveDosPath(std::string_view dos_name, const DriveMap& drives, DiskInterface& disk,
                   std::string* host_path);
// The same with the environment's drive map.
int ResolveDosPath(std::string_view dos_name, DiskInterface& disk, std::string* host_path);

}  // namespace tovrin
