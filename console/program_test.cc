#include "console/program.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>

#include "console/memory_backend_test.h"
#include "runtime/run_error.h"
#include "testing/files.h"

namespace tovrin {
namespace {

// Sends standard output or standard error to a temporary file for the
// lifetime of the object. The file is one of a directory of the test's
// own: std::tmpfile makes its files in the drive's root on Windows, where
// tests that run side by side may not get one.
class OutputCapture {
 public:
  explicit OutputCapture(int fd)
      : fd_(fd), file_(std::fopen((directory_.path() / "captured").string().c_str(), "w+b")) {
    if (file_ == nullptr) throw std::runtime_error("no file to capture the output in");
    std::fflush(stdout);
    saved_ = ::dup(fd_);
    ::dup2(::fileno(file_), fd_);
  }
  ~OutputCapture() {
    Restore();
    std::fclose(file_);
  }

  std::string Take() {
    Restore();
    std::string text;
    std::rewind(file_);
    for (int c; (c = std::fgetc(file_)) != EOF;) text.push_back(char(c));
    return text;
  }

 private:
  void Restore() {
    if (saved_ < 0) return;
    std::fflush(stdout);
    ::dup2(saved_, fd_);
    ::close(saved_);
    saved_ = -1;
  }

  testing::TemporaryDirectory directory_{"tovrin-capture"};
  int fd_;
  std::FILE* file_;
  int saved_ = -1;
};

// Marks its close on standard output, so a test sees what came first.
class MarkingBackend : public MemoryBackend {
 public:
  using MemoryBackend::MemoryBackend;
  void Close(const Screen& screen) override {
    ::write(STDOUT_FILENO, "[closed]", 8);
    MemoryBackend::Close(screen);
  }
};

TEST(RunConsoleProgramTest, EndsWithTheStatusOfEachWayOut) {
  struct Case {
    const char* name;
    std::function<void(Console&)> body;
    int status;
    std::string output;
    std::string diagnostics;  // what standard error gets
  };
  const Case kCases[] = {
      {"ordinary end", [](Console& c) { c.Write("done"); }, 0, "[closed]", ""},
      {"skipped entry", [](Console&) { throw ProgramEnd{0}; }, 0, "[closed]", ""},
      {"reported failure",
       [](Console&) {
         throw ProgramEnd{0, "cannot open TOVRIN.CFG (/x/TOVRIN.CFG): gone"};
       },
       0, "[closed]", "tovrin: cannot open TOVRIN.CFG (/x/TOVRIN.CFG): gone\n"},
      {"ctrl-break", [](Console&) { throw ProgramEnd{kBreakStatus}; }, 255, "[closed]", ""},
      {"end of input", [](Console& c) { c.ReadKey(); }, 255, "[closed]", ""},
      {"run-time error",
       [](Console& c) {
         c.Write("partial");
         throw RunError{kFileNotFound, {kUpdaterSegment, 0x0042}, "cannot read x (/x): gone"};
       },
       2, "[closed]Runtime error 002 at 0010:0042.\n", "tovrin: cannot read x (/x): gone\n"},
      {"run-time error without a diagnostic",
       [](Console&) {
         throw RunError{kDiskWriteError, {0x0001, 0xBEEF}};
       },
       101, "[closed]Runtime error 101 at 0001:BEEF.\n",
       "tovrin: Runtime error 101 at 0001:BEEF.\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    MarkingBackend backend;
    int status;
    std::string output, diagnostics;
    {
      OutputCapture capture(STDOUT_FILENO);
      OutputCapture errors(STDERR_FILENO);
      status = RunConsoleProgram("tovrin", backend, c.body);
      diagnostics = errors.Take();
      output = capture.Take();
    }
    EXPECT_EQ(status, c.status);
    // The console is handed back before the report, so the report follows
    // the final screen and the terminal is already restored.
    EXPECT_EQ(output, c.output);
    EXPECT_EQ(diagnostics, c.diagnostics);
    EXPECT_EQ(backend.closes(), 1);
  }
}

// A screen shown on the terminal that standard error goes to as well.
class SharedTerminalBackend : public MemoryBackend {
 public:
  using MemoryBackend::MemoryBackend;
  bool ShownOnTerminalOf(int fd) override { return fd == STDERR_FILENO; }
};

TEST(RunConsoleProgramTest, OnTheScreensTerminalTheLineStartsARowOfItsOwn) {
  struct Case {
    const char* name;
    std::function<void(Console&)> body;
    std::string diagnostics;
  };
  const auto report_and_end = [](std::string_view report) {
    return [report](Console& c) {
      c.ClearWindow();
      c.Write(report);
      throw ProgramEnd{0, "cannot open PCBOARD.DAT (/x/PCBOARD.DAT): gone"};
    };
  };
  const Case kCases[] = {
      {"after a report without a line end",
       report_and_end("Error in locating PCBOARD.DAT,  Aborting ..."),
       "\r\ntovrin-setup: cannot open PCBOARD.DAT (/x/PCBOARD.DAT): gone\n"},
      {"on an empty row", report_and_end("\aMissing template\r\n"),
       "tovrin-setup: cannot open PCBOARD.DAT (/x/PCBOARD.DAT): gone\n"},
      {"at the start of a row with text on it", report_and_end("\r\nsecond row\r"),
       "\r\ntovrin-setup: cannot open PCBOARD.DAT (/x/PCBOARD.DAT): gone\n"},
      {"in a window, at its left edge but not the screen's",
       [](Console& c) {
         c.SetWindow(10, 5, 70, 20);
         throw ProgramEnd{0, "gone"};
       },
       "\r\ntovrin-setup: gone\n"},
      {"after a run-time error, whose report has ended the row",
       [](Console& c) {
         c.Write("partial");
         throw RunError{kFileNotFound, {kSetupSegment, 0x0042}, "cannot read x (/x): gone"};
       },
       "tovrin-setup: cannot read x (/x): gone\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    SharedTerminalBackend backend;
    std::string diagnostics;
    {
      OutputCapture capture(STDOUT_FILENO);
      OutputCapture errors(STDERR_FILENO);
      RunConsoleProgram("tovrin-setup", backend, c.body);
      diagnostics = errors.Take();
    }
    EXPECT_EQ(diagnostics, c.diagnostics);
  }
}

// The same, on a terminal that the console's close leaves on a fresh row.
class FreshRowBackend : public SharedTerminalBackend {
 public:
  using SharedTerminalBackend::SharedTerminalBackend;
  bool ClosesOnFreshRow() override { return true; }
};

TEST(RunConsoleProgramTest, AfterACloseOnAFreshRowTheLineStartsThere) {
  FreshRowBackend backend;
  std::string diagnostics;
  {
    OutputCapture capture(STDOUT_FILENO);
    OutputCapture errors(STDERR_FILENO);
    RunConsoleProgram("tovrin-setup", backend, [](Console& c) {
      c.Write("Error in locating PCBOARD.DAT,  Aborting ...");
      throw ProgramEnd{0, "gone"};
    });
    diagnostics = errors.Take();
  }
  EXPECT_EQ(diagnostics, "tovrin-setup: gone\n");
}

TEST(RunConsoleProgramTest, OtherExceptionsPassOnAfterTheConsoleIsClosed) {
  MemoryBackend backend;
  EXPECT_THROW(
      RunConsoleProgram("tovrin", backend, [](Console&) -> void { throw std::logic_error("bug"); }),
      std::logic_error);
  EXPECT_EQ(backend.closes(), 1);
}

TEST(RunConsoleProgramTest, ABodyThatClosesTheConsoleItselfIsNotClosedAgain) {
  MemoryBackend backend;
  EXPECT_EQ(RunConsoleProgram("tovrin", backend, [](Console& c) { c.Close(); }), 0);
  EXPECT_EQ(backend.closes(), 1);
}

}  // namespace
}  // namespace tovrin
