/*
 * Answers existence checks and listings from sorted names held in a map, which Names fills from
 * the wrapped disk on a directory's first use.
 */
#include "runtime/directory_cache.h"

#include <algorithm>

namespace tovrin {

const std::vector<std::string>* DirectoryCache::Names(const std::string& directory) {
  auto found = names_.find(directory);
  if (found == names_.end()) {
    std::vector<std::string> names;
    std::optional<std::vector<std::string>> listing;
    if (disk_.ReadDirectory(directory, &names)) {
      std::sort(names.begin(), names.end());
      listing = std::move(names);
    }
    // A failed read is stored as an empty optional, so it is not tried again, while an empty
    // directory keeps an empty vector. Map nodes stay put, so the returned pointer survives later
    // insertions.
    found = names_.emplace(directory, std::move(listing)).first;
  }
  return found->second ? &*found->second : nullptr;
}

bool DirectoryCache::Exists(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  // A path without a slash, or ending in one, does not split into directory and entry.
  if (slash == std::string::npos || slash + 1 == path.size()) return disk_.Exists(path);
  const std::string directory = slash == 0 ? "/" : path.substr(0, slash);
  const std::vector<std::string>* names = Names(directory);
  if (names == nullptr) return disk_.Exists(path);
  return std::binary_search(names->begin(), names->end(), path.substr(slash + 1));
}

bool DirectoryCache::ReadDirectory(const std::string& directory, std::vector<std::string>* names) {
  const std::vector<std::string>* cached = Names(directory);
  if (cached == nullptr) return false;
  *names = *cached;
  return true;
}

}  // namespace tovrin
