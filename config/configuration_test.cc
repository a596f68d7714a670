#include "config/configuration.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/run_error.h"
#include "testing/files.h"

namespace tovrin {
namespace {

std::string Fields(const std::string& first, int first_count, const std::string& rest,
                   int rest_count) {
  std::string list;
  for (int i = 0; i < first_count; ++i) list += first;
  for (int i = 0; i < rest_count; ++i) list += rest;
  return list;
}

TEST(ConfigurationFile, ExampleFileIsByteExact) {
  Configuration configuration;
  configuration.security_directory = "C:\\PCB\\GEN";
  configuration.caller_file = "C:\\PCB\\CALLER";
  configuration.file_list = FillSlot("SEC10") + FillSlot("NEWUSER") + "       *";
  configuration.multi_node_flag = "N";
  configuration.colour_list =
      ColourField("4") + Fields("   15", 4, "", 0) + ColourField("14") + Fields("   15", 21, "", 0);
  const std::string bytes = ConfigurationFileBytes(configuration);
  EXPECT_EQ(bytes.size(), 193u);
  EXPECT_EQ(bytes.substr(0, 56),
            "C:\\PCB\\GEN\r\nC:\\PCB\\CALLER\r\nSEC10   NEWUSER        *\r\nN\r\n");
  EXPECT_EQ(bytes.substr(56, 30), "    4   15   15   15   15   14");
  EXPECT_EQ(bytes.substr(bytes.size() - 7), "   15\r\n");
}

TEST(ConfigurationFile, EmptyValuesGiveEmptyLines) {
  EXPECT_EQ(ConfigurationFileBytes(Configuration{}), "\r\n\r\n\r\n\r\n\r\n");
}

TEST(MultiNodeFlag, OnlyYAndLowerYAndYyCount) {
  struct Case {
    const char* flag;
    bool multi_node;
  } const kCases[] = {{"Y", true},   {"y", true},   {"Yy", true},   {"", false},
                      {"N", false},  {"n", false},  {"yes", false}, {"Y ", false},
                      {" Y", false}, {"yY", false}, {"YY", false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string("flag \"") + c.flag + "\"");
    EXPECT_EQ(IsMultiNode(c.flag), c.multi_node);
  }
}

TEST(FileList, SlotsNamesAndClosingSlot) {
  const std::string list = "NEWS    WELCOME *       ";
  EXPECT_EQ(FileListSlot(list, 1), "NEWS    ");
  EXPECT_EQ(FileListSlot(list, 2), "WELCOME ");
  EXPECT_EQ(FileListSlot(list, 3), "*       ");
  EXPECT_EQ(FileListSlot(list, 4), "");
  EXPECT_EQ(FileListSlot("ABCDEFGHIJ", 2), "IJ");
  EXPECT_EQ(SlotName("NEWS    "), "NEWS");
  EXPECT_EQ(SlotName("ABCDEFGH"), "ABCDEFGH");
  EXPECT_EQ(SlotName(""), "");
  EXPECT_TRUE(IsClosingSlot("*       "));
  EXPECT_TRUE(IsClosingSlot("       *"));
  EXPECT_TRUE(IsClosingSlot(" *      "));
  EXPECT_FALSE(IsClosingSlot("SEC10   "));
  EXPECT_FALSE(IsClosingSlot(""));
  EXPECT_EQ(FillSlot("A"), "A       ");
  EXPECT_EQ(FillSlot("ABCDEFGH"), "ABCDEFGH");
  EXPECT_EQ(ColourField("4"), "    4");
  EXPECT_EQ(ColourField("15"), "   15");
}

TEST(ColourList, EachFieldGivesItsColourOrWhite) {
  struct Case {
    const char* field;
    int colour;
  } const kCases[] = {
      {"    1", 1},
      {"   15", 15},
      {"  +14", 14},
      {"   $A", 10},
      // No colour number: white.
      {"    0", 15},
      {"   16", 15},
      {"  abc", 15},
      {"   7 ", 15},
      {"     ", 15},
      {"   -3", 15},
  };
  std::string list;
  for (const auto& c : kCases) list += c.field;
  list += "  9";  // a short last field
  int field = 0;
  for (const auto& c : kCases) {
    ++field;
    EXPECT_EQ(ColourOfField(list, field), c.colour)
        << "field " << field << " \"" << c.field << "\"";
  }
  EXPECT_EQ(ColourOfField(list, field + 1), 9);
  EXPECT_EQ(ColourOfField(list, field + 2), 15);  // past the end of the list
  EXPECT_EQ(ColourOfField("", 1), 15);
}

class ReadConfigurationTest : public ::testing::Test {
 protected:
  Configuration Read(const std::string& bytes) {
    const std::string path = dir_ + "/TOVRIN.CFG";
    testing::WriteFile(path, bytes);
    Configuration configuration;
    EXPECT_EQ(ReadConfiguration(path, &configuration), 0);
    return configuration;
  }

  testing::TemporaryDirectory directory_{"tovrin-config"};
  const std::string dir_ = directory_.path().string();
};

TEST_F(ReadConfigurationTest, MissingFileGivesTheOpenError) {
  Configuration configuration;
  EXPECT_EQ(ReadConfiguration(dir_ + "/TOVRIN.CFG", &configuration), kFileNotFound);
}

TEST_F(ReadConfigurationTest, LinesAreTakenAsTheyStand) {
  const std::string long_line(300, 'x');
  struct Case {
    const char* name;
    std::string bytes;
    Configuration expected;
  } const kCases[] = {
      {"five lines and a sixth",
       "D\r\nC\r\nL\r\nY\r\n   15\r\nsixth\r\n",
       {"D", "C", "L", "Y", "   15"}},
      {"three lines", "D\r\nC\r\nL\r\n", {"D", "C", "L", "", ""}},
      {"empty file", "", {}},
      {"300 characters cut to 255",
       long_line + "\r\nC\r\n",
       {std::string(255, 'x'), "C", "", "", ""}},
      {"Ctrl-Z inside line 2", "D\r\nCAL\x1aLER\r\nL\r\n", {"D", "CAL", "", "", ""}},
      {"line feeds alone are ordinary characters", "D\nC\nL\n", {"D\nC\nL\n", "", "", "", ""}},
      {"blanks are kept", " D \r\n\r\n", {" D ", "", "", "", ""}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const Configuration got = Read(c.bytes);
    EXPECT_EQ(got.security_directory.str(), c.expected.security_directory.str());
    EXPECT_EQ(got.caller_file.str(), c.expected.caller_file.str());
    EXPECT_EQ(got.file_list.str(), c.expected.file_list.str());
    EXPECT_EQ(got.multi_node_flag.str(), c.expected.multi_node_flag.str());
    EXPECT_EQ(got.colour_list.str(), c.expected.colour_list.str());
  }
}

TEST(ColourListTest, NumberInFieldReadsFiveCharactersEach) {
  const std::string list =
      "   11    9"
      "9    "
      "  +12"
      "  14 "
      "   $A"
      "  1";
  const struct {
    int word;
    int colour;
  } kCases[] = {{1, 11}, {2, 9}, {3, 0}, {4, 12}, {5, 0}, {6, 10}, {7, 1}, {8, 0}, {25, 0}};
  for (const auto& c : kCases) EXPECT_EQ(NumberInField(list, c.word), c.colour) << c.word;
}

// A line feed in any of the five values is the sign of lines that end with
// LF alone; a carriage return is not.
TEST(ConfigurationTest, HoldsLineFeedInAnyValue) {
  EXPECT_FALSE(HoldsLineFeed(Configuration{}));
  Configuration crs;
  crs.colour_list = "   15\r";
  EXPECT_FALSE(HoldsLineFeed(crs));
  for (ShortString<255> Configuration::*value :
       {&Configuration::security_directory, &Configuration::caller_file, &Configuration::file_list,
        &Configuration::multi_node_flag, &Configuration::colour_list}) {
    Configuration configuration;
    configuration.*value = "C:\\PCB\nGEN";
    EXPECT_TRUE(HoldsLineFeed(configuration));
  }
}

// Only a first line that holds line feeds means the whole file reads as one
// line; elsewhere the note names the lines that run on into the next.
TEST(ConfigurationTest, TheLineFeedNoteNamesWhatTheLineFeedsDo) {
  Configuration none;
  none.security_directory = "GEN";
  EXPECT_EQ(LineFeedNote(none), "");
  Configuration one_line;
  one_line.security_directory = "GEN\nCALLER\n10      *\n";
  EXPECT_EQ(LineFeedNote(one_line), LineFeedEndsNote());
  Configuration last;
  last.security_directory = "GEN";
  last.colour_list = "   15\n";
  EXPECT_TRUE(LineFeedNote(last).starts_with("line 5 of TOVRIN.CFG holds a line feed"))
      << LineFeedNote(last);
  EXPECT_EQ(FailureLineFeedNote(last), "");  // a colour list leads to no failure
  Configuration two = last;
  two.caller_file = "CALLER\nX";
  EXPECT_TRUE(LineFeedNote(two).starts_with("lines 2 and 5 of TOVRIN.CFG hold a line feed"))
      << LineFeedNote(two);
  EXPECT_TRUE(FailureLineFeedNote(two).starts_with("line 2 of TOVRIN.CFG holds a line feed"))
      << FailureLineFeedNote(two);
}

}  // namespace
}  // namespace tovrin
