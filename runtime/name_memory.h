#pragma once

// A run's memory of the names it has found and made, so that one DOS name
// means one file for the whole run, in whatever case a later lookup writes
// it: "news", "NEWS" and "News" in a file list are the same security file,
// and a file the run has begun to make under "news" is the one a later
// "NEWS" means, also before it exists.
//
// Only what a lookup found or the run made is remembered; a name that was
// not there is looked for again the next time, on the disk as it is then,
// so a file that another program makes during the run is found as if it had
// been there from the start. Nothing is listed in advance: the lookups
// themselves test one path at a time (see MatchEntry).

#include <map>
#include <string>
#include <vector>

#include "runtime/dos_lookup.h"

namespace tovrin {

class NameMemory : public DiskInterface {
 public:
  explicit NameMemory(DiskInterface& disk) : disk_(disk) {}

  // Straight to the disk, every time.
  bool Exists(const std::string& path) override { return disk_.Exists(path); }
  bool ReadDirectory(const std::string& directory, std::vector<std::string>* names) override {
    return disk_.ReadDirectory(directory, names);
  }

  std::string Recall(const std::string& directory, const std::string& name) override;
  void Remember(const std::string& directory, const std::string& entry) override;

 private:
  DiskInterface& disk_;
  // Directory (without a final "/") -> upper-cased name -> the entry.
  std::map<std::string, std::map<std::string, std::string>, std::less<>> entries_;
};

}  // namespace tovrin
