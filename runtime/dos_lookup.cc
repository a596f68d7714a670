/*
 * Turns DOS names into host paths. A name is first split into a root and components, then each
 * component is matched in the directory found for those before it, so a wrong match early on would
 * send the rest astray. The disk object passed along answers the questions about files and may
 * remember the answers; the lookup keeps no state of its own.
 */
#include "runtime/dos_lookup.h"

#include <algorithm>
#include <utility>

#include "runtime/text.h"

namespace tovrin {

namespace {

// The lower-case counterpart of UpCase: A to Z only, as DOS folds names.
char DownCase(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (UpCase(a[i]) != UpCase(b[i])) return false;
  }
  return true;
}

}  // namespace

std::string MatchEntry(DiskInterface& disk, const std::string& directory, const std::string& name) {
  // These two are no entries to search for or remember; they go into the path as they are.
  if (name == "." || name == "..") return name;
  const std::string dir = directory.empty() ? "." : directory;
  // A remembered name is taken without asking the disk, which is how a file still being made can
  // be found.
  if (std::string recalled = disk.Recall(dir, name); !recalled.empty()) return recalled;
  const auto found = [&](const std::string& entry) {
    disk.Remember(dir, entry);
    return entry;
  };
  const std::string stem = dir.back() == '/' ? dir : dir + "/";
  if (disk.Exists(stem + name)) return found(name);
  // Upper case sorts before every other spelling of a name, so where it
  // exists it is also the listing's first match.
  std::string upper = name, lower = name;
  for (char& c : upper) c = UpCase(c);
  for (char& c : lower) c = DownCase(c);
  // A spelling already tested is not tested again: for NEWS the upper-case step is skipped.
  if (upper != name && disk.Exists(stem + upper)) return found(upper);
  if (lower != name && lower != upper && disk.Exists(stem + lower)) return found(lower);

  std::vector<std::string> entries;
  // A directory that cannot be listed is no error here; the name stays as written and is not
  // remembered.
  if (!disk.ReadDirectory(dir, &entries)) return name;
  const std::string* first = nullptr;
  for (const std::string& entry : entries) {
    // The smallest match by byte value wins, so the order of the listing does not matter: of nEWS
    // and News it is News.
    if (SameIgnoringCase(entry, name) && (first == nullptr || entry < *first)) first = &entry;
  }
  return first == nullptr ? name : found(*first);
}

DiskInterface& PlainHostDisk() {
  // It holds nothing, so one serves every caller.
  static HostDisk disk;
  return disk;
}

void RememberMadeFile(DiskInterface& disk, const std::string& host_path) {
  const std::size_t slash = host_path.rfind('/');
  if (slash == std::string::npos) {
    disk.Remember(".", host_path);
  } else if (slash + 1 < host_path.size()) {
    // "/NEWS" is noted as NEWS in "/", not in an empty directory name, which would mean the
    // current one. A path ending in "/" names no file and is passed over.
    disk.Remember(slash == 0 ? "/" : host_path.substr(0, slash), host_path.substr(slash + 1));
  }
}

std::string LookUpDosName(const DosName& name, DiskInterface& disk) {
  std::string path = name.root;  // the resolved part so far, without a trailing "/"
  for (const std::string& component : name.components) {
    const std::string entry = MatchEntry(disk, path, component);
    // A root of "/" already ends in the separator, and an empty path must stay relative, so
    // neither gets another one.
    if (!path.empty() && path.back() != '/') path += '/';
    path += entry;
  }
  if (name.trailing_separator && !path.empty() && path.back() != '/') path += '/';
  return path;
}

int ResolveDosPath(std::string_view dos_name, const DriveMap& drives, DiskInterface& disk,
                   std::string* host_path) {
  DosName name;
  // On an error `*host_path` is left untouched.
  if (const int error = CanonicaliseDosName(dos_name, drives, &name); error != 0) return error;
  *host_path = LookUpDosName(name, disk);
  return 0;
}

int ResolveDosPath(std::string_view dos_name, DiskInterface& disk, std::string* host_path) {
  return ResolveDosPath(dos_name, DriveRootFromEnvironment, disk, host_path);
}

}  // namespace tovrin
