#include "runtime/name_memory.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "runtime/dos_file.h"
#include "runtime/dos_lookup.h"
#include "runtime/file_fixture_test.h"
#include "runtime/run_error.h"

namespace tovrin {
namespace {

// A disk of listed directories that counts its calls. A path listed in
// `searchable` exists though its directory cannot be read.
class CountingDisk : public DiskInterface {
 public:
  std::map<std::string, std::vector<std::string>> directories;
  std::vector<std::string> searchable;
  int exists_calls = 0;
  int directory_reads = 0;

  bool Exists(const std::string& path) override {
    ++exists_calls;
    for (const std::string& known : searchable) {
      if (known == path) return true;
    }
    const std::size_t slash = path.rfind('/');
    const auto found = directories.find(path.substr(0, slash));
    if (found == directories.end()) return false;
    for (const std::string& name : found->second) {
      if (name == path.substr(slash + 1)) return true;
    }
    return false;
  }
  bool ReadDirectory(const std::string& directory, std::vector<std::string>* names) override {
    ++directory_reads;
    const auto found = directories.find(directory);
    if (found == directories.end()) return false;
    *names = found->second;
    return true;
  }
};

std::optional<std::string> NoDrives(char) { return std::nullopt; }

// A name in upper case, in lower case or as written is found by testing
// that one path; only a name in mixed case, or one that is not there, needs
// the directory's listing. Many other files in the directory change
// nothing for the others.
TEST(NameMemoryTest, NamesInUpperOrLowerCaseAreFoundWithoutAListing) {
  struct Case {
    const char* dos_name;
    const char* host_path;
    int listings;  // of GEN
  };
  const Case kCases[] = {
      {"GEN\\10    .TMP", "GEN/10.TMP", 0},
      {"GEN\\10.", "GEN/10", 0},
      {"gen\\20.TMP", "GEN/20.tmp", 0},      // lower case
      {"GEN\\bull.tmp", "GEN/BULL.TMP", 0},  // upper case
      {"GEN\\NEWS", "GEN/News", 1},          // mixed case
      {"GEN\\30.", "GEN/30", 1},             // not there
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.dos_name);
    CountingDisk disk;
    disk.directories = {{".", {"GEN", "TOVRIN.CFG"}},
                        {"GEN", {"10.TMP", "10", "20.tmp", "BULL.TMP", "News"}}};
    for (int k = 0; k < 10000; ++k) disk.directories["GEN"].push_back("other" + std::to_string(k));
    NameMemory memory(disk);
    std::string host_path;
    ASSERT_EQ(ResolveDosPath(c.dos_name, NoDrives, memory, &host_path), 0);
    EXPECT_EQ(host_path, c.host_path);
    EXPECT_EQ(disk.directory_reads, c.listings);
    EXPECT_LE(disk.exists_calls, 1 + 3) << "the directory, then at most three spellings";
  }
}

// Once found, a name is found again in any case without asking the disk;
// a name that was not there is asked for again, so that what appears in
// the meantime is found.
TEST(NameMemoryTest, WhatWasFoundIsRecalledAndWhatWasNotIsLookedForAgain) {
  CountingDisk disk;
  disk.directories = {{".", {"GEN"}}, {"GEN", {"News", "10.TMP"}}};
  NameMemory memory(disk);
  std::string host_path;
  ASSERT_EQ(ResolveDosPath("GEN\\news", NoDrives, memory, &host_path), 0);
  EXPECT_EQ(host_path, "GEN/News");
  const int calls = disk.exists_calls + disk.directory_reads;
  for (const char* again : {"GEN\\NEWS", "gen\\News", "Gen\\nEwS"}) {
    ASSERT_EQ(ResolveDosPath(again, NoDrives, memory, &host_path), 0);
    EXPECT_EQ(host_path, "GEN/News") << again;
  }
  EXPECT_EQ(disk.exists_calls + disk.directory_reads, calls);

  ASSERT_EQ(ResolveDosPath("GEN\\B.TMP", NoDrives, memory, &host_path), 0);
  EXPECT_EQ(host_path, "GEN/B.TMP");  // not there: as written
  disk.directories["GEN"].push_back("b.tmp");
  ASSERT_EQ(ResolveDosPath("GEN\\B.TMP", NoDrives, memory, &host_path), 0);
  EXPECT_EQ(host_path, "GEN/b.tmp");
}

// A directory that can be searched but not read (execute permission only):
// exact names are asked of the disk one by one.
TEST(NameMemoryTest, ADirectoryThatCannotBeReadIsAskedNameByName) {
  CountingDisk disk;
  disk.directories = {{".", {"SECRET"}}};
  disk.searchable = {"SECRET/NEWS", "SECRET/bull"};
  NameMemory memory(disk);
  std::string news, bull, other;
  ASSERT_EQ(ResolveDosPath("secret\\NEWS", NoDrives, memory, &news), 0);
  ASSERT_EQ(ResolveDosPath("SECRET\\BULL", NoDrives, memory, &bull), 0);
  ASSERT_EQ(ResolveDosPath("SECRET\\Other", NoDrives, memory, &other), 0);
  EXPECT_EQ(news, "SECRET/NEWS");
  EXPECT_EQ(bull, "SECRET/bull");
  EXPECT_EQ(other, "SECRET/Other");  // nothing to match it against
}

class NameMemoryOnDiskTest : public TemporaryDirectoryTest {};

// Lookups through the memory, the file layer's own included: a file that
// another program makes during the run is found, in whatever case; a file
// the run is making is the one its name means in any case, before it
// exists; the host's own disk remembers nothing.
TEST_F(NameMemoryOnDiskTest, OneDosNameIsOneFileForTheWholeRun) {
  MakeFile("GEN/NEWS.TMP");
  const std::string gen = dir_ + "/GEN/";
  NameMemory memory(PlainHostDisk());
  std::string path;
  ASSERT_EQ(ResolveDosPath(gen + "news.TMP", memory, &path), 0);
  EXPECT_EQ(path, gen + "NEWS.TMP");

  MakeFile("GEN/b.tmp");  // made by another program during the run
  ASSERT_EQ(ResolveDosPath(gen + "B.TMP", memory, &path), 0);
  EXPECT_EQ(path, gen + "b.tmp");

  ASSERT_EQ(ResolveDosPath(gen + "news", memory, &path), 0);
  EXPECT_EQ(path, gen + "news");
  RememberMadeFile(memory, path);
  for (const char* other : {"NEWS", "News"}) {
    ASSERT_EQ(ResolveDosPath(gen + other, memory, &path), 0);
    EXPECT_EQ(path, gen + "news") << other;
  }
  // The file layer's open looks the name up through the disk it is given.
  DosFile file;
  EXPECT_EQ(file.Open(gen + "NEWS", kOpenReadOnly, memory), kFileNotFound);
  EXPECT_EQ(file.host_path(), gen + "news");

  std::string outside;
  ASSERT_EQ(ResolveDosPath(gen + "NEWS", PlainHostDisk(), &outside), 0);
  EXPECT_EQ(outside, gen + "NEWS");
  DosFile plain;
  EXPECT_EQ(plain.Open(gen + "NEWS", kOpenReadOnly), kFileNotFound);
  EXPECT_EQ(plain.host_path(), gen + "NEWS");
}

}  // namespace
}  // namespace tovrin
