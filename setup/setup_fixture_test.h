#pragma once

// What the setup tests share: a run in a fresh temporary directory, a
// console over scripted keys, and the dialog window's rows as text.

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/memory_backend_test.h"
#include "setup/setup.h"
#include "testing/files.h"
#include "testing/texts.h"

namespace tovrin {

using testing::ReadFile;
using testing::Repeat;
using testing::WriteFile;

// Thrown when a stage wants a key the script does not have, so a test can
// look at the screen exactly as the stage left it while waiting.
struct ScriptEnded {};

class ScriptBackend : public MemoryBackend {
 public:
  explicit ScriptBackend(const std::string& keys) : MemoryBackend(keys), size_(keys.size()) {}
  int ReadKey() override {
    const int key = MemoryBackend::ReadKey();
    if (key < 0) throw ScriptEnded{};
    return key;
  }
  bool AllRead() const { return keys_read() == size_; }

 private:
  std::size_t size_;
};

class SetupTest : public ::testing::Test {
 protected:
  // A setup run over `keys` ("\r" is Enter); `argument` as on the command line.
  tovrin::Setup& Start(const std::string& keys, const std::string& argument = "") {
    return Begin(keys, argument, false);
  }
  // A run of tovrin-setup --edit over `keys`.
  tovrin::Setup& StartEditing(const std::string& keys) { return Begin(keys, "--edit", true); }
  tovrin::Setup& setup() { return *setup_; }
  Console& console() { return *console_; }
  const Screen& screen() const { return console_->screen(); }
  // Runs `stages` in order; false when one wanted a key the script lacks.
  bool Run(std::initializer_list<void (tovrin::Setup::*)()> stages) {
    try {
      for (auto stage : stages) (setup_.get()->*stage)();
    } catch (const ScriptEnded&) {
      return false;
    }
    return true;
  }
  bool AllKeysRead() const { return backend_->AllRead(); }

  // Row `row` of the dialog window (78 columns), and its colour digits.
  std::string WindowText(int row) const { return screen().RowText(row + 3).substr(1, 78); }
  std::string WindowColours(int row) const { return screen().RowColours(row + 3).substr(1, 78); }

  void ExpectWindowRow(int row, const struct Row& expected) const;

  // A fresh directory, the current one while the test runs.
  testing::TemporaryDirectory temporary_{"tovrin-setup"};
  testing::ScopedCurrentDirectory inside_{temporary_.path()};
  const std::filesystem::path directory_ = temporary_.path();

 private:
  tovrin::Setup& Begin(const std::string& keys, const std::string& argument, bool edit) {
    backend_ = std::make_unique<ScriptBackend>(keys);
    console_ = std::make_unique<Console>(*backend_);
    setup_ = std::make_unique<tovrin::Setup>(*console_, argument, edit);
    return *setup_;
  }

  std::unique_ptr<ScriptBackend> backend_;
  std::unique_ptr<Console> console_;
  std::unique_ptr<tovrin::Setup> setup_;
};

// A golden row of the dialog window: its 78 characters and, in parallel,
// their colour digits, built from blanks by placing texts.
struct Row {
  explicit Row(char blank_colour = '7') : text(78, ' '), colours(78, blank_colour) {}
  Row& Put(int column, std::string_view part, char colour) {
    text.replace(column - 1, part.size(), part);
    colours.replace(column - 1, part.size(), std::string(part.size(), colour));
    return *this;
  }
  std::string text;
  std::string colours;
};

inline void SetupTest::ExpectWindowRow(int row, const Row& expected) const {
  SCOPED_TRACE("window row " + std::to_string(row));
  EXPECT_EQ(WindowText(row), expected.text);
  EXPECT_EQ(WindowColours(row), expected.colours);
}

}  // namespace tovrin
