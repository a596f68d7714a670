#pragma once

// Fixtures for the updater's tests: a temporary board directory that is the
// current directory while a test runs, caller log records, and one Updater
// over an in-memory screen.

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/memory_backend_test.h"
#include "runtime/run_error.h"
#include "testing/files.h"
#include "testing/texts.h"
#include "updater/updater.h"

namespace tovrin::testing {

// The lines the later stages read, set as the scan and the banner's
// composition would have set them.
struct UpdaterTestAccess {
  static void SetCallerLines(Updater& updater, std::string_view logon_line,
                             std::string_view last_line) {
    updater.logon_found_ = true;
    updater.logon_line_ = logon_line;
    updater.last_line_ = last_line;
  }
  static void SetBannerLines(Updater& updater, std::string_view line1, std::string_view line2,
                             std::string_view line3) {
    updater.banner_ = {line1, line2, line3};
  }
};

// A fresh directory, made the current directory; removed again afterwards.
class ScopedBoardDirectory {
 public:
  const std::string& path() const { return path_; }

 private:
  TemporaryDirectory directory_{"tovrin-updater"};
  ScopedCurrentDirectory inside_{directory_.path()};
  std::string path_ = directory_.path().string();
};

// The names in `directory`, sorted, joined by blanks.
std::string ListDirectory(const std::string& directory);

// A colour list of 27 right-aligned fields.
std::string ColourList(std::initializer_list<int> colours);

// TOVRIN.CFG with the five values.
void WriteConfiguration(std::string_view security_directory, std::string_view caller_file,
                        std::string_view file_list, std::string_view multi_node_flag,
                        std::string_view colour_list);

// One run of the updater over a memory screen in a fresh board directory.
class UpdaterTest : public ::testing::Test {
 protected:
  UpdaterTest(std::uint8_t initial_attribute = 0x07)
      : backend_("", initial_attribute), console_(backend_), updater_(console_) {}

  // Runs `stage` (the whole run by default) as main() would: the exit status.
  int Run();
  template <typename Stage>
  int RunStage(Stage stage) {
    try {
      stage();
      return 0;
    } catch (const ProgramEnd& end) {
      return end.status;
    } catch (const RunError& error) {
      error_ = error;
      return error.code;
    }
  }

  // Screen row `row` without trailing blanks, and its foreground digits.
  std::string Row(int row) const { return console_.screen().RowUtf8(row); }
  std::string Colours(int row, int from, int count) const {
    return console_.screen().RowColours(row).substr(from - 1, count);
  }
  // The rows that show anything, as "row: text" lines.
  std::string ShownRows() const;

  ScopedBoardDirectory board_;
  MemoryBackend backend_;
  Console console_;
  Updater updater_;
  std::optional<RunError> error_;
};

}  // namespace tovrin::testing
