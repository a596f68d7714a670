#include "runtime/directory_cache.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "runtime/dos_lookup.h"
#include "runtime/file_test_fixture.h"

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

TEST(DirectoryCacheTest, ReadsEachDirectoryOnceForEveryLookupInIt) {
  CountingDisk disk;
  disk.directories = {{".", {"GEN", "TOVRIN.CFG", "caller"}},
                      {"GEN", {"10.TMP", "10", "20.tmp", "News"}}};
  DirectoryCache cache(disk);
  struct Case {
    const char* dos_name;
    const char* host_path;
  };
  const Case kCases[] = {
      {"TOVRIN.CFG", "TOVRIN.CFG"},
      {"CALLER", "caller"},
      {"GEN\\10    .TMP", "GEN/10.TMP"},
      {"GEN\\10.", "GEN/10"},
      {"gen\\20.TMP", "GEN/20.tmp"},
      {"GEN\\NEWS", "GEN/News"},
      {"GEN\\30.", "GEN/30"},
      {"GEN\\30.TMP", "GEN/30.TMP"},
      {"GEN\\10.", "GEN/10"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.dos_name);
    std::string host_path;
    ASSERT_EQ(ResolveDosPath(c.dos_name, NoDrives, cache, &host_path), 0);
    EXPECT_EQ(host_path, c.host_path);
  }
  EXPECT_EQ(disk.directory_reads, 2);
  EXPECT_EQ(disk.exists_calls, 0);
}

// A directory that can be searched but not read (execute permission only):
// exact names are asked of the disk one by one, and the failed read is not
// tried again.
TEST(DirectoryCacheTest, ADirectoryThatCannotBeReadIsAskedNameByName) {
  CountingDisk disk;
  disk.directories = {{".", {"SECRET"}}};
  disk.searchable = {"SECRET/NEWS"};
  DirectoryCache cache(disk);
  for (int round = 0; round < 2; ++round) {
    std::string news, other;
    ASSERT_EQ(ResolveDosPath("secret\\NEWS", NoDrives, cache, &news), 0);
    ASSERT_EQ(ResolveDosPath("SECRET\\news", NoDrives, cache, &other), 0);
    EXPECT_EQ(news, "SECRET/NEWS");
    EXPECT_EQ(other, "SECRET/news");  // no listing to match it against
  }
  EXPECT_EQ(disk.directory_reads, 2);  // "." and the failed "SECRET", once each
  EXPECT_EQ(disk.exists_calls, 4);
}

class LookupDiskScopeTest : public TemporaryDirectoryTest {};

// Within a scope the file layer's own lookups go through the cache: a file
// made after its directory was read is not seen there, and is again once the
// scope has ended.
TEST_F(LookupDiskScopeTest, RoutesTheFileLayersLookupsWhileItLives) {
  MakeFile("GEN/old");
  const std::string gen = dir_ + "/GEN/";
  std::string inside, outside;
  {
    HostDisk host;
    DirectoryCache cache(host);
    LookupDiskScope scope(cache);
    EXPECT_EQ(&LookupDisk(), &cache);
    std::string old;
    ASSERT_EQ(ResolveDosPath(gen + "OLD", &old), 0);
    EXPECT_EQ(old, gen + "old");
    MakeFile("GEN/new");
    ASSERT_EQ(ResolveDosPath(gen + "NEW", &inside), 0);
  }
  ASSERT_EQ(ResolveDosPath(gen + "NEW", &outside), 0);
  EXPECT_EQ(inside, gen + "NEW");
  EXPECT_EQ(outside, gen + "new");
}

}  // namespace
}  // namespace tovrin
