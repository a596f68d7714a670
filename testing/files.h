#pragma once

// Temporary directories and whole-file helpers for the tests of every
// folder. A test lays out its own small fixtures in a directory of its own
// under the system's temporary directory (TMPDIR when it is set).

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tovrin::testing {

// A fresh directory named `prefix` and a unique ending, removed with all it
// holds when the object goes, read-only entries a test left behind included.
class TemporaryDirectory {
 public:
  explicit TemporaryDirectory(std::string_view prefix = "tovrin");
  ~TemporaryDirectory();
  TemporaryDirectory(const TemporaryDirectory&) = delete;
  TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// `directory` as the current directory while the object lives; the one
// before it again afterwards.
class ScopedCurrentDirectory {
 public:
  explicit ScopedCurrentDirectory(const std::filesystem::path& directory);
  ~ScopedCurrentDirectory();
  ScopedCurrentDirectory(const ScopedCurrentDirectory&) = delete;
  ScopedCurrentDirectory& operator=(const ScopedCurrentDirectory&) = delete;

 private:
  std::filesystem::path previous_;
};

// Writes `bytes` as the whole file, making the directories above it first;
// a file that cannot be written fails the test.
void WriteFile(const std::filesystem::path& path, std::string_view bytes);
// The file's bytes; empty when there is no such file.
std::string ReadFile(const std::filesystem::path& path);
bool Exists(const std::filesystem::path& path);
// The names in `directory`, sorted: what a call left behind.
std::vector<std::string> DirectoryEntries(const std::filesystem::path& directory);

}  // namespace tovrin::testing
