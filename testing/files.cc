/*
 * Gives tests a scratch directory and byte-exact access to files. A temporary directory lasts as
 * long as its object, and a scoped change of current directory puts the old one back. Declare the
 * scoped change after the directory, as the setup fixture does, so that the process leaves before
 * the removal.
 */
#include "testing/files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <random>
#include <system_error>

namespace tovrin::testing {

namespace fs = std::filesystem;

TemporaryDirectory::TemporaryDirectory(std::string_view prefix) {
  // A name no other directory has: made anew until one is free.
  static std::mt19937_64 random{
      std::random_device{}() ^
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count())};
  static constexpr std::string_view kLetters =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::error_code error;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = std::string(prefix) + "-";
    for (int i = 0; i < 6; ++i) name += kLetters[random() % kLetters.size()];
    const fs::path candidate = fs::temp_directory_path() / name;
    // Creating is also the test for a free name: false with no error means the directory already
    // exists, so another name is tried.
    if (fs::create_directory(candidate, error)) {
      path_ = candidate;
      return;
    }
    if (error) break;  // not a clash: the directory cannot be made at all
  }
  // A clear error here means 100 clashes, reported as file_exists.
  throw std::system_error(error ? error : std::make_error_code(std::errc::file_exists),
                          "cannot make a temporary directory for " + std::string(prefix));
}

TemporaryDirectory::~TemporaryDirectory() {
  std::error_code ignored;
  for (const auto& entry : fs::recursive_directory_iterator(path_, ignored)) {
    // Owner rights are added before the iterator descends, so a subdirectory that a test locked
    // can still be emptied.
    fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  }
  fs::remove_all(path_, ignored);
}

ScopedCurrentDirectory::ScopedCurrentDirectory(const fs::path& directory)
    : previous_(fs::current_path()) {
  fs::current_path(directory);
}

ScopedCurrentDirectory::~ScopedCurrentDirectory() {
  std::error_code ignored;
  fs::current_path(previous_, ignored);
}

void WriteFile(const fs::path& path, std::string_view bytes) {
  // A bare name such as PWRD has no parent to create.
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so the check below also catches late write errors.
  out.close();
  if (!out) ADD_FAILURE() << "cannot write " << path;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened reads as empty.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool Exists(const fs::path& path) { return fs::exists(path); }

std::vector<std::string> DirectoryEntries(const fs::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration order is unspecified.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace tovrin::testing
