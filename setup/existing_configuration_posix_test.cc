#include <filesystem>
#include <string>

#include "config/configuration.h"
#include "runtime/run_error.h"
#include "setup/setup_fixture_test.h"

namespace tovrin {
namespace {

using ExistingConfigurationTest = SetupTest;

const std::string kColours = Repeat("   15", 27);

// Every entry of the directory with its bytes, to see that nothing changed.
std::string Listing(const std::filesystem::path& directory) {
  std::string listing;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    listing += entry.path().filename().string() + ":";
    if (entry.is_regular_file()) listing += ReadFile(entry.path());
    listing += "\n";
  }
  return listing;
}

TEST_F(ExistingConfigurationTest, FiveLinesAreTakenAsTheUpdaterReadsThem) {
  struct Case {
    const char* name;
    std::string bytes;
    Configuration expected;
  } const kCases[] = {
      {"as the setup writes it",
       "GEN\r\nCALLER\r\n10      *       \r\nY\r\n" + kColours + "\r\n",
       {"GEN", "CALLER", "10      *       ", "Y", kColours}},
      {"the last line without its end",
       "D\r\nC\r\nL\r\n\r\n" + kColours,
       {"D", "C", "L", "", kColours}},
      {"a Ctrl-Z after the last line end",
       "D\r\nC\r\nL\r\ny\r\nX\r\n\x1A",
       {"D", "C", "L", "y", "X"}},
      {"carriage returns alone", "D\rC\rL\rN\rX\r", {"D", "C", "L", "N", "X"}},
      // Inside a line a line feed is an ordinary character.
      {"a line feed inside a value", "D\nE\r\nC\r\nL\r\nN\r\nX\r\n", {"D\nE", "C", "L", "N", "X"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    WriteFile("TOVRIN.CFG", c.bytes);
    StartEditing("");
    try {
      setup().ReadExistingConfiguration();
    } catch (const ProgramEnd& end) {
      FAIL() << end.diagnostic;
    }
    ASSERT_TRUE(setup().existing().has_value());
    EXPECT_EQ(ConfigurationFileBytes(*setup().existing()), ConfigurationFileBytes(c.expected));
  }
}

// A file that cannot be read, or that is not five lines, ends the run
// before anything is asked: the screen says so, standard error says what
// is wrong and what to do, and the directory stays as it was.
TEST_F(ExistingConfigurationTest, OtherFilesAreRefusedAndNothingIsWritten) {
  const std::string path = (directory_ / "TOVRIN.CFG").string();
  const std::string anew = "run tovrin-setup without --edit to write a new one";
  const std::string lines_message = ", not 5,  Aborting ...";
  struct Case {
    const char* name;
    const char* bytes;  // nullptr: no file; "/": a directory of that name
    std::string screen;
    std::string diagnostic;
  } const kCases[] = {
      {"no file", nullptr, "Error in locating TOVRIN.CFG,  Aborting ...",
       "cannot open TOVRIN.CFG (" + path +
           "): No such file or directory; run tovrin-setup in the directory of the node's "
           "TOVRIN.CFG, or without --edit to write a new one"},
      {"a directory", "/", "Error in locating TOVRIN.CFG,  Aborting ...",
       "cannot open TOVRIN.CFG (" + path + "): Is a directory"},
      {"line feeds alone", "GEN\nCALLER\n*       \nN\n   15\n",
       "Error in TOVRIN.CFG: lines end with LF alone,  Aborting ...",
       "cannot edit TOVRIN.CFG (" + path +
           "): its lines end with LF alone, where tovrin reads CR LF; convert it (unix2dos "
           "TOVRIN.CFG, from Debian's dos2unix package), or " +
           anew},
      {"line feeds alone after two lines", "GEN\r\nCALLER\r\n*       \nN\n   15\n",
       "Error in TOVRIN.CFG: lines end with LF alone,  Aborting ...",
       "cannot edit TOVRIN.CFG (" + path +
           "): its lines end with LF alone, where tovrin reads CR LF; convert it (unix2dos "
           "TOVRIN.CFG, from Debian's dos2unix package), or " +
           anew},
      {"three lines", "GEN\r\nCALLER\r\n*       \r\n",
       "Error in TOVRIN.CFG: 3 lines" + lines_message,
       "cannot edit TOVRIN.CFG (" + path + "): it holds 3 lines, not the 5 that tovrin reads; " +
           anew},
      {"one line", "GEN", "Error in TOVRIN.CFG: 1 line" + lines_message,
       "cannot edit TOVRIN.CFG (" + path + "): it holds 1 line, not the 5 that tovrin reads; " +
           anew},
      {"an empty file", "", "Error in TOVRIN.CFG: 0 lines" + lines_message,
       "cannot edit TOVRIN.CFG (" + path + "): it holds 0 lines, not the 5 that tovrin reads; " +
           anew},
      {"six lines", "D\r\nC\r\nL\r\nN\r\nX\r\nsixth\r\n",
       "Error in TOVRIN.CFG: 6 lines" + lines_message,
       "cannot edit TOVRIN.CFG (" + path + "): it holds 6 lines, not the 5 that tovrin reads; " +
           anew},
      {"a Ctrl-Z before the fourth line", "D\r\nC\r\nL\r\n\x1AN\r\nX\r\n",
       "Error in TOVRIN.CFG: 3 lines" + lines_message,
       "cannot edit TOVRIN.CFG (" + path +
           "): it holds 3 lines up to the Ctrl-Z (1Ah) that ends it, not the 5 that tovrin "
           "reads; " +
           anew},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(path);
    if (c.bytes != nullptr && c.bytes == std::string_view("/")) {
      std::filesystem::create_directory(path);
    } else if (c.bytes != nullptr) {
      WriteFile("TOVRIN.CFG", c.bytes);
    }
    const std::string before = Listing(directory_);
    // Keys enough for a whole session: none of them is read.
    StartEditing("\r\r\r\r\r\rZ");
    try {
      setup().Run();
      ADD_FAILURE() << "the run went on";
    } catch (const ProgramEnd& end) {
      EXPECT_EQ(end.status, 0);
      EXPECT_EQ(end.diagnostic, c.diagnostic);
    }
    EXPECT_EQ(screen().RowUtf8(1), c.screen.substr(0, 80));
    EXPECT_EQ(screen().RowColours(1).substr(0, 10), std::string(10, 'C'));
    EXPECT_EQ(Listing(directory_), before);
    EXPECT_FALSE(setup().existing().has_value());
  }
}

}  // namespace
}  // namespace tovrin
