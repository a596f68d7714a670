#pragma once

// A fresh directory for each test of the file layer, with small helpers to
// lay out files and look at what a call left behind.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/files.h"

namespace tovrin {

class TemporaryDirectoryTest : public ::testing::Test {
 protected:
  void TearDown() override {
    ::unsetenv("TOVRIN_DRIVE_C");
    ::unsetenv("TOVRIN_DRIVE_D");
  }

  void MakeFile(const std::string& relative, const std::string& bytes = "") {
    testing::WriteFile(std::filesystem::path(dir_) / relative, bytes);
  }
  static std::string ReadFile(const std::string& path) { return testing::ReadFile(path); }
  // The names in a directory, to see what a call left behind.
  std::vector<std::string> Entries(const std::string& relative) {
    return testing::DirectoryEntries(std::filesystem::path(dir_) / relative);
  }
  static unsigned CurrentUmask() {
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
  }

  testing::TemporaryDirectory directory_{"tovrin-dos"};
  std::string dir_ = directory_.path().string();
};

}  // namespace tovrin
