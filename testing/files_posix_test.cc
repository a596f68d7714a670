/*
 * Checks the temporary directory, file and current-directory helpers against the real file system.
 * Each test works inside its own TemporaryDirectory, and inner scopes end early so that the
 * effects of the destructors can be checked afterwards.
 */
#include "testing/files.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>

namespace tovrin::testing {
namespace {

namespace fs = std::filesystem;

// TMPDIR for the life of the object, the old value (or none) again after it.
class ScopedTmpdir {
 public:
  explicit ScopedTmpdir(const fs::path& value) {
    // Copied into a string, since the setenv below may invalidate the pointer getenv returned.
    if (const char* old = ::getenv("TMPDIR")) old_ = old;
    ::setenv("TMPDIR", value.c_str(), 1);
  }
  ~ScopedTmpdir() {
    if (old_) {
      ::setenv("TMPDIR", old_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }

 private:
  std::optional<std::string> old_;
};

TEST(TestSupportTest, LiesUnderTmpdirAndGoesWithAllItHolds) {
  TemporaryDirectory outer("tovrin-outer");
  fs::path inner_path;
  {
    // Declared before `inner`, so TMPDIR is restored only after `inner` has been removed.
    ScopedTmpdir tmpdir(outer.path());
    TemporaryDirectory inner("tovrin-inner");
    inner_path = inner.path();
    EXPECT_EQ(inner_path.parent_path(), outer.path());
    EXPECT_EQ(inner_path.filename().string().rfind("tovrin-inner-", 0), 0u);
    WriteFile(inner_path / "sub" / "FILE", "bytes");
    fs::permissions(inner_path / "sub" / "FILE", fs::perms::owner_read);
    // Without write permission on "sub", an ordinary user cannot unlink FILE, so cleanup has to
    // deal with the permissions first.
    fs::permissions(inner_path / "sub", fs::perms::owner_read | fs::perms::owner_exec);
  }
  EXPECT_FALSE(fs::exists(inner_path));
  EXPECT_TRUE(fs::exists(outer.path()));
}

TEST(TestSupportTest, TwoAreNeverTheSame) {
  TemporaryDirectory first("tovrin-same"), second("tovrin-same");
  EXPECT_NE(first.path(), second.path());
}

TEST(TestSupportTest, WriteReadAndList) {
  TemporaryDirectory directory;
  // The explicit length, 3 + 1 + 5 + 2 = 11, keeps the bytes after the NUL.
  WriteFile(directory.path() / "B", std::string("two\0lines\r\n", 11));
  WriteFile(directory.path() / "A" / "NESTED", "");
  EXPECT_EQ(ReadFile(directory.path() / "B"), std::string("two\0lines\r\n", 11));
  EXPECT_EQ(ReadFile(directory.path() / "A" / "NESTED"), "");
  EXPECT_EQ(ReadFile(directory.path() / "MISSING"), "");
  EXPECT_TRUE(Exists(directory.path() / "A"));
  EXPECT_FALSE(Exists(directory.path() / "MISSING"));
  // B was written first, so this checks the sorting; NESTED is absent because subdirectories are
  // not entered.
  EXPECT_EQ(DirectoryEntries(directory.path()), (std::vector<std::string>{"A", "B"}));
  // One byte over eleven: leftovers would show if the file were not truncated.
  WriteFile(directory.path() / "B", "x");
  EXPECT_EQ(ReadFile(directory.path() / "B"), "x");
}

TEST(TestSupportTest, ScopedCurrentDirectoryComesBack) {
  TemporaryDirectory directory;
  const fs::path before = fs::current_path();
  {
    ScopedCurrentDirectory inside(directory.path());
    // The current path comes back with symbolic links resolved, and the temporary directory may
    // lie behind one.
    EXPECT_EQ(fs::current_path(), fs::canonical(directory.path()));
    WriteFile("HERE", "h");
  }
  EXPECT_EQ(fs::current_path(), before);
  EXPECT_EQ(ReadFile(directory.path() / "HERE"), "h");
}

}  // namespace
}  // namespace tovrin::testing
