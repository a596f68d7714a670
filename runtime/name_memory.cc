#include "runtime/name_memory.h"

#include "runtime/text.h"

namespace tovrin {
namespace {

// One key for a directory however a path spells its end: "GEN/" and "GEN"
// are one directory.
std::string DirectoryKey(const std::string& directory) {
  std::string key = directory.empty() ? "." : directory;
  while (key.size() > 1 && key.back() == '/') key.pop_back();
  return key;
}

std::string Folded(const std::string& name) {
  std::string folded = name;
  for (char& c : folded) c = UpCase(c);
  return folded;
}

}  // namespace

std::string NameMemory::Recall(const std::string& directory, const std::string& name) {
  const auto in_directory = entries_.find(DirectoryKey(directory));
  if (in_directory == entries_.end()) return {};
  const auto entry = in_directory->second.find(Folded(name));
  return entry == in_directory->second.end() ? std::string() : entry->second;
}

void NameMemory::Remember(const std::string& directory, const std::string& entry) {
  // The first entry found for a name stays its meaning for the run.
  entries_[DirectoryKey(directory)].emplace(Folded(entry), entry);
}

}  // namespace tovrin
