// The real tovrin-setup with its keys piped in, against the same keys typed
// into a Setup over the in-memory console: the same TOVRIN.CFG, byte for
// byte, the same exit status and, on standard output, the same final screen.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "console/memory_backend_test.h"
#include "console/plain_backend.h"
#include "console/program.h"
#include "setup/setup.h"
#include "testing/files.h"
#include "testing/texts.h"

namespace tovrin {
namespace {

namespace fs = std::filesystem;

using testing::ReadFile;
using testing::Repeat;
using testing::WriteFile;

struct Outcome {
  int status = -1;
  std::string configuration;  // "(none)" when no TOVRIN.CFG was left
  std::string output;         // standard output: the final screen
  std::string errors;         // standard error, of the real program only
};

Outcome Collect(const fs::path& directory, int status, std::string output) {
  Outcome outcome{status, "(none)", std::move(output), ""};
  if (fs::exists(directory / "TOVRIN.CFG"))
    outcome.configuration = ReadFile(directory / "TOVRIN.CFG");
  return outcome;
}

class ScriptedRun : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* binary = std::getenv("TOVRIN_SETUP");
    const char* demo = std::getenv("TOVRIN_DEMO");
    ASSERT_NE(binary, nullptr) << "TOVRIN_SETUP names the binary";
    ASSERT_NE(demo, nullptr) << "TOVRIN_DEMO names the demo board";
    binary_ = binary;
    demo_ = demo;
    fs::create_directory(root_ / "piped");
    fs::create_directory(root_ / "typed");
    home_ = fs::current_path();
  }
  void TearDown() override { fs::current_path(home_); }

  // Puts `files` of the demo board, and an old TOVRIN.CFG if given, into
  // both run directories.
  void Prepare(const std::vector<std::string>& files, const std::string& old_configuration) {
    for (const char* run : {"piped", "typed"}) {
      for (const auto& file : files) fs::copy_file(demo_ / file, root_ / run / file);
      if (!old_configuration.empty()) WriteFile(root_ / run / "TOVRIN.CFG", old_configuration);
    }
  }

  // `keys` as a script gives them: "\n" is Enter.
  Outcome Piped(const std::string& argument, const std::string& keys) {
    WriteFile(root_ / "keys", keys);
    const std::string command = "cd '" + (root_ / "piped").string() + "' && '" + binary_.string() +
                                "' " + argument + " < '" + (root_ / "keys").string() + "' > '" +
                                (root_ / "output").string() + "' 2> '" +
                                (root_ / "errors").string() + "'";
    const int raw = std::system(command.c_str());
    const int status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    Outcome outcome = Collect(root_ / "piped", status, ReadFile(root_ / "output"));
    outcome.errors = ReadFile(root_ / "errors");
    return outcome;
  }

  // The same keys on the keyboard: Enter is a carriage return.
  Outcome Typed(const std::string& argument, std::string keys) {
    for (char& c : keys) {
      if (c == '\n') c = '\r';
    }
    fs::current_path(root_ / "typed");
    MemoryBackend backend(keys);
    std::string screen_text;
    const int status = RunConsoleProgram("tovrin-setup", backend, [&](Console& console) {
      struct Snapshot {
        Console& console;
        std::string& text;
        ~Snapshot() { text = PlainScreenText(console.screen()); }
      } snapshot{console, screen_text};
      tovrin::Setup(console, argument, argument == "--edit").Run();
    });
    fs::current_path(home_);
    return Collect(root_ / "typed", status, screen_text);
  }

  void ExpectSame(const Outcome& piped, const Outcome& typed) {
    EXPECT_EQ(piped.status, typed.status);
    EXPECT_EQ(piped.configuration, typed.configuration);
    EXPECT_EQ(piped.output, typed.output);
  }

  fs::path binary_, demo_, home_;
  testing::TemporaryDirectory temporary_{"tovrin-setup-e2e"};
  const fs::path root_ = temporary_.path();
};

TEST_F(ScriptedRun, ManualSession) {
  const std::string up_arrow("\0H", 2);  // selects H
  const std::string keys =
      "\n"        // caller file: the default
      "GEN\n"     // security directory
      "x\nyes\n"  // several nodes, at the second try
      "TOOLONGNAME\n10\n\n20\n110\n*\n"
      "a4\n"      // colours: a lower-case letter
      "f 14\n" +  // blanks before the number
      up_arrow +
      "16\n12\n"  // 16 is no colour
      "Z";
  Prepare({}, "old\r\n");
  const Outcome piped = Piped("", keys);
  const Outcome typed = Typed("", keys);
  ExpectSame(piped, typed);
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.configuration,
            "GEN\r\nC:\\PCB\\CALLER\r\n10      20      110     *       \r\nY\r\n"
            "    4   15   15   15   15   14   15   12" +
                Repeat("   15", 19) + "\r\n");
  EXPECT_EQ(piped.output, "");  // the screen is cleared at the end
}

TEST_F(ScriptedRun, ImportOfTheDemoBoard) {
  Prepare({"PCBOARD.DAT", "PWRD"}, "");
  const std::string keys = ".\nb9\nZ";
  const Outcome piped = Piped("a", keys);
  ExpectSame(piped, Typed("a", keys));
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.configuration,
            "GEN\r\nCALLER\r\n10      20      110            *\r\n\r\n   15    9" +
                Repeat("   15", 25) + "\r\n");
}

TEST_F(ScriptedRun, FailuresTheProgramReports) {
  // No PCBOARD.DAT in the board directory.
  const Outcome piped = Piped("a", ".\n");
  ExpectSame(piped, Typed("a", ".\n"));
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.output, "Error in locating PCBOARD.DAT,  Aborting ...\n");
  EXPECT_EQ(piped.configuration, "(none)");
}

// Input that ends before Z ends the run like Ctrl-Break: status 255, and the
// old configuration stays.
TEST_F(ScriptedRun, EndOfInputLeavesTheOldConfiguration) {
  Prepare({}, "old\r\n");
  const std::string keys = "\nGEN\nN\n10\n*\nA4\n";
  const Outcome piped = Piped("", keys);
  ExpectSame(piped, Typed("", keys));
  EXPECT_EQ(piped.status, 255);
  EXPECT_EQ(piped.configuration, "old\r\n");
}

// --edit over the file a piped session wrote: Enter at every question and
// Z give the same bytes, and one colour changed changes its field alone.
TEST_F(ScriptedRun, EditKeepsWhatItIsNotTold) {
  const std::string session = "\nGEN\ny\n10\n20\n110\n*\na4\nf14\nZ";
  Prepare({}, "");
  ASSERT_EQ(Piped("", session).status, 0);
  ASSERT_EQ(Typed("", session).status, 0);
  const std::string written = ReadFile(root_ / "piped" / "TOVRIN.CFG");

  const std::string keep_all = "\n\n\n\n\n\n\nZ";  // two paths, the flag, 3 names, the end
  const Outcome piped = Piped("--edit", keep_all);
  ExpectSame(piped, Typed("--edit", keep_all));
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.configuration, written);
  EXPECT_EQ(piped.errors,
            "tovrin-setup: wrote " + (root_ / "piped" / "TOVRIN.CFG").string() + "\n");

  const std::string recolour = "\n\n\n\n\n\n\nb9\nZ";
  const Outcome recoloured = Piped("--edit", recolour);
  ExpectSame(recoloured, Typed("--edit", recolour));
  std::string expected = written;
  expected.replace(expected.find("    4") + 5, 5, "    9");  // field 2
  EXPECT_EQ(recoloured.configuration, expected);
}

TEST_F(ScriptedRun, EditRefusesAFileWithLineFeedsAlone) {
  const std::string lf_only = "GEN\nCALLER\n10      *       \nN\n" + Repeat("   15", 27) + "\n";
  Prepare({}, lf_only);
  const std::string keys = "\n\n\n\n\nZ";
  const Outcome piped = Piped("--edit", keys);
  ExpectSame(piped, Typed("--edit", keys));
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.output, "Error in TOVRIN.CFG: lines end with LF alone,  Aborting ...\n");
  EXPECT_EQ(piped.errors, "tovrin-setup: cannot edit TOVRIN.CFG (" +
                              (root_ / "piped" / "TOVRIN.CFG").string() +
                              "): its lines end with LF alone, where tovrin reads CR LF; convert "
                              "it (unix2dos TOVRIN.CFG, from Debian's dos2unix package), or run "
                              "tovrin-setup without --edit to "
                              "write a new one\n");
  EXPECT_EQ(piped.configuration, lf_only);
}

// --edit counts only as the one argument, like --help.
TEST_F(ScriptedRun, EditWithMoreArgumentsIsTheDialog) {
  Prepare({}, "old\r\n");  // not five lines: --edit alone would refuse it
  const Outcome piped = Piped("--edit x", "\nGEN\nN\n*\nZ");
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.configuration,
            "GEN\r\nC:\\PCB\\CALLER\r\n*       \r\nN\r\n" + Repeat("   15", 27) + "\r\n");
}

}  // namespace
}  // namespace tovrin
