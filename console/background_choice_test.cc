#include "console/background_choice.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace tovrin {
namespace {

TEST(BackgroundChoiceTest, TheTerminalsColourIsLightOrDark) {
  struct Case {
    const char* report;
    std::optional<bool> light;
  };
  const Case kCases[] = {
      {"rgb:ffff/ffff/ffff", true},   // xterm's default white
      {"rgb:0000/0000/0000", false},  // black
      {"rgb:ffff/ffff/dddd", true},   // light yellow
      {"rgb:3030/0a0a/2424", false},  // dark purple
      {"rgb:ff/ff/ff", true},         // two digits a part
      {"rgb:f/f/f", true},            // one
      {"rgb:0/0/f", false},           // pure blue is dark
      {"rgb:8080/8080/8080", true},   // mid grey, just above one half
      {"rgb:7f7f/7f7f/7f7f", false},  // just below
      {"rgba:ffff/ffff/ffff/ffff", true},
      {"#fdf6e3", true},                // Solarized light
      {"#002b36", false},               // Solarized dark
      {"rgb:ffff/ffff", std::nullopt},  // broken answers
      {"rgb:fffff/ffff/ffff", std::nullopt},
      {"rgb:gg/gg/gg", std::nullopt},
      {"", std::nullopt},
      {"?", std::nullopt},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.report);
    EXPECT_EQ(IsLightColour(c.report), c.light);
  }
}

TEST(BackgroundChoiceTest, ColorFgBgTellsTheBackground) {
  struct Case {
    const char* value;
    std::optional<bool> light;
  };
  const Case kCases[] = {
      {"15;0", false},        {"0;15", true},
      {"0;7", true},          {"7;8", false},
      {"0;9", true},          {"15;default;0", false},
      {"0;default;15", true}, {"12;6", false},
      {"15", std::nullopt},   {"0;default", std::nullopt},
      {"0;16", std::nullopt}, {"0;", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(IsLightColorFgBg(c.value), c.light);
  }
}

TEST(BackgroundChoiceTest, TheChoiceTheAnswerAndColorFgBgDecide) {
  using B = BackgroundChoice;
  const std::optional<std::string> white = "rgb:ffff/ffff/ffff", black = "rgb:0000/0000/0000";
  struct Case {
    BackgroundChoice choice;
    std::optional<std::string> report;
    const char* colorfgbg;
    BlackShownAs black;
  };
  const Case kCases[] = {
      {B::kAuto, white, nullptr, BlackShownAs::kPainted},
      {B::kAuto, black, nullptr, BlackShownAs::kTerminalsOwn},
      {B::kAuto, black, "0;15", BlackShownAs::kTerminalsOwn},  // the answer first
      {B::kAuto, std::nullopt, "0;15", BlackShownAs::kPainted},
      {B::kAuto, std::string("nonsense"), "0;15", BlackShownAs::kPainted},
      {B::kAuto, std::nullopt, "15;0", BlackShownAs::kTerminalsOwn},
      {B::kAuto, std::nullopt, nullptr, BlackShownAs::kTerminalsOwn},  // unknown: as it was
      {B::kDark, white, "0;15", BlackShownAs::kTerminalsOwn},
      {B::kLight, black, "15;0", BlackShownAs::kPainted},
      {B::kLight, std::nullopt, nullptr, BlackShownAs::kPainted},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c.report) + " " + (c.colorfgbg ? c.colorfgbg : "-"));
    EXPECT_EQ(ChooseBlack(c.choice, c.report, c.colorfgbg), c.black);
  }
  EXPECT_TRUE(MayAskBackground("xterm-256color"));
  EXPECT_TRUE(MayAskBackground("rxvt-unicode"));
  EXPECT_FALSE(MayAskBackground("linux"));
  EXPECT_FALSE(MayAskBackground("dumb"));
  EXPECT_FALSE(MayAskBackground(""));
}

// Runs TakeConsoleOptions on `arguments` with TOVRIN_BACKGROUND as given
// (null: unset); returns the arguments left and the choice.
std::pair<std::vector<std::string>, BackgroundChoice> Take(std::vector<std::string> arguments,
                                                           const char* variable) {
  // putenv keeps the text it is given, and an empty value counts as none.
  static std::vector<std::string> settings;
  settings.push_back(std::string("TOVRIN_BACKGROUND=") + (variable != nullptr ? variable : ""));
  putenv(settings.back().data());
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const int argc = TakeConsoleOptions(static_cast<int>(arguments.size()), argv.data(), "tovrin");
  std::vector<std::string> left(argv.begin(), argv.begin() + argc);
  EXPECT_EQ(argv[static_cast<std::size_t>(argc)], nullptr);
  return {left, RequestedBackground()};
}

TEST(BackgroundChoiceTest, TheOptionIsTakenOutOfTheCommandLine) {
  using B = BackgroundChoice;
  using Args = std::vector<std::string>;
  struct Case {
    Args arguments;
    const char* variable;
    Args left;
    BackgroundChoice choice;
    std::string warning;
  };
  const Case kCases[] = {
      {{"tovrin-setup"}, nullptr, {"tovrin-setup"}, B::kAuto, ""},
      {{"tovrin-setup", "--background=light", "a"}, nullptr, {"tovrin-setup", "a"}, B::kLight, ""},
      {{"tovrin-setup", "a", "--background=dark"}, nullptr, {"tovrin-setup", "a"}, B::kDark, ""},
      {{"tovrin", "--background=dark", "--background=light"}, nullptr, {"tovrin"}, B::kLight, ""},
      {{"tovrin", "--background=auto"}, "light", {"tovrin"}, B::kAuto, ""},  // the option first
      {{"tovrin", "--check"}, "light", {"tovrin", "--check"}, B::kLight, ""},
      {{"tovrin"}, "dark", {"tovrin"}, B::kDark, ""},
      {{"tovrin", "--background", "light"},
       nullptr,
       {"tovrin", "--background", "light"},
       B::kAuto,
       ""},  // not the option: left for the program
      {{"tovrin", "--background=blue"},
       "light",
       {"tovrin"},
       B::kLight,
       "tovrin: ignoring --background=blue: not dark, light or auto\n"},
      {{"tovrin"},
       "Light",
       {"tovrin"},
       B::kAuto,
       "tovrin: ignoring TOVRIN_BACKGROUND=Light: not dark, light or auto\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c.arguments) + " " + (c.variable ? c.variable : "-"));
    testing::internal::CaptureStderr();
    const auto [left, choice] = Take(c.arguments, c.variable);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.warning);
    EXPECT_EQ(left, c.left);
    EXPECT_EQ(choice, c.choice);
  }
}

}  // namespace
}  // namespace tovrin
