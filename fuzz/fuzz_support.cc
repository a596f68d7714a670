/*
 * Gives the fuzz targets a throwaway directory on the host, reads and writes files there, and
 * offers checks to hold the results against. The directory's path sits in one process-wide pointer
 * that ScratchDirectory fills on its first call; emptying and searching go through that call, so
 * either may come first. The tree walks reach their C callbacks' state through file-level
 * variables, so two searches must not overlap.
 */
#include "fuzz/fuzz_support.h"

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "runtime/dos_lookup.h"

namespace tovrin::fuzz {
namespace {

// Never deleted, so the exit handler can still read the path while static objects are being
// destroyed.
std::string* scratch = nullptr;

int RemoveEntry(const char* path, const struct stat*, int, struct FTW* where) {
  // Level 0 is the scratch directory itself, which must stay because it is the current directory.
  if (where->level > 0) ::remove(path);
  return 0;
}

// nftw passes no caller's pointer to its callback, so FindEntries sets these two before the walk.
std::vector<std::string>* collected = nullptr;
std::string_view wanted;

int CollectEntry(const char* path, const struct stat*, int, struct FTW* where) {
  // Only the last path component is matched; a match in a parent directory's name does not count.
  const std::string_view name(path + where->base);
  if (name.find(wanted) != std::string_view::npos) collected->emplace_back(path);
  return 0;
}

void RemoveScratch() {
  if (scratch == nullptr) return;
  EmptyScratchDirectory();
  ::rmdir(scratch->c_str());
}

bool MakeParents(const std::string& path) {
  // Starting at 1 skips a leading slash: "/a/b/f" makes "/a", then "/a/b", and leaves "f" to the
  // caller.
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    const std::string directory = path.substr(0, slash);
    // EEXIST also comes back when a plain file has that name; the next mkdir or the caller's open
    // then fails.
    if (::mkdir(directory.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  return true;
}

}  // namespace

std::vector<std::string_view> SplitSections(std::string_view input) {
  std::vector<std::string_view> sections;
  for (;;) {
    const std::size_t mark = input.find(kSectionMark);
    // Without a mark this takes all that is left, so input ending in a mark yields a last empty
    // section.
    sections.push_back(input.substr(0, mark));
    if (mark == std::string_view::npos) return sections;
    input.remove_prefix(mark + kSectionMark.size());
  }
}

const std::string& ScratchDirectory() {
  if (scratch != nullptr) return *scratch;
  const char* base = std::getenv("TOVRIN_FUZZ_SCRATCH");
  if (base == nullptr) base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/tovrin-fuzz-XXXXXX";
  // mkdtemp fills in the X's in place, so pattern then holds the real name.
  if (::mkdtemp(pattern.data()) == nullptr || ::chdir(pattern.c_str()) != 0) {
    std::perror("tovrin fuzz: scratch directory");
    std::abort();
  }
  scratch = new std::string(pattern);
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    if (letter == 'Q') continue;
    ::setenv((std::string("TOVRIN_DRIVE_") + letter).c_str(), scratch->c_str(), 1);
  }
  std::atexit(RemoveScratch);
  return *scratch;
}

void EmptyScratchDirectory() {
  // Depth first, so directories are empty when their turn comes.
  ::nftw(ScratchDirectory().c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

bool WriteHostFile(const std::string& path, std::string_view bytes) {
  if (path.empty() || !MakeParents(path)) return false;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  // A short write counts as failure; empty bytes succeed and leave an empty file.
  const bool whole = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  ::close(fd);
  return whole;
}

bool ReadHostFile(const std::string& path, std::string* bytes) {
  bytes->clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat status;
  bool ok = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
  char buffer[4096];
  // A read error ends the loop through ok, and the bytes read before it stay in the output.
  for (ssize_t n; ok && (n = ::read(fd, buffer, sizeof buffer)) != 0;) {
    if (n < 0) ok = false;
    if (n > 0) bytes->append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return ok;
}

std::vector<std::string> FindEntries(std::string_view part) {
  std::vector<std::string> found;
  collected = &found;
  wanted = part;
  ::nftw(ScratchDirectory().c_str(), CollectEntry, 16, FTW_PHYS);
  collected = nullptr;
  // nftw visits entries in no promised order; sorting lets callers compare two searches with ==.
  std::sort(found.begin(), found.end());
  return found;
}

bool StaysInScratch(std::string_view dos_name) {
  if (dos_name.find("..") != std::string_view::npos) return false;
  return dos_name.empty() || (dos_name[0] != '/' && dos_name[0] != '\\');
}

std::string HostPath(std::string_view dos_name) {
  std::string path;
  if (ResolveDosPath(dos_name, PlainHostDisk(), &path) != 0) return "";
  // A relative name is relative to the scratch directory, the current one.
  if (!path.empty() && path[0] != '/') path = ScratchDirectory() + "/" + path;
  return path;
}

std::vector<std::string> RuleTextLines(std::string_view bytes, std::size_t capacity) {
  bytes = bytes.substr(0, bytes.find('\x1a'));
  std::vector<std::string> lines;
  while (!bytes.empty()) {
    const std::size_t cr = bytes.find('\r');
    // Characters past capacity are dropped, not carried into the next line. "ab\r\n" gives one
    // line, with no empty one after it.
    lines.emplace_back(bytes.substr(0, std::min(cr, capacity)));
    if (cr == std::string_view::npos) break;
    bytes.remove_prefix(cr + 1);
    if (!bytes.empty() && bytes[0] == '\n') bytes.remove_prefix(1);
  }
  return lines;
}

void Check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "tovrin fuzz: broken promise: %s\n", what);
  // abort runs no exit handlers, so the failing input's files stay on disk.
  std::abort();
}

}  // namespace tovrin::fuzz
