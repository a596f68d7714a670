// The host's texts, on either host: the help texts fit a console of 80
// columns and tell what every host's help tells; the remedies name what
// they act on.

#include "runtime/host_texts.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace tovrin {
namespace {

TEST(HostTextsTest, HelpTextsFitTheScreenAndTellTheSame) {
  const struct {
    std::string_view program;
    std::string_view help;
  } kHelps[] = {{"tovrin", UpdaterHelp()}, {"tovrin-setup", SetupHelp()}};
  for (const auto& c : kHelps) {
    SCOPED_TRACE(std::string(c.program));
    EXPECT_EQ(c.help.substr(0, 7 + c.program.size()), "Usage: " + std::string(c.program));
    ASSERT_FALSE(c.help.empty());
    EXPECT_EQ(c.help.back(), '\n');
    for (std::string_view rest = c.help; !rest.empty();) {
      const std::size_t end = rest.find('\n');
      EXPECT_LE(end, 79u) << rest.substr(0, end);
      rest.remove_prefix(end + 1);
    }
    for (std::string_view needed :
         {"TOVRIN.CFG", "TOVRIN_DRIVE_A ... TOVRIN_DRIVE_Z", "Exit status", "255", "--help"}) {
      EXPECT_NE(c.help.find(needed), std::string_view::npos) << needed;
    }
  }
  EXPECT_NE(UpdaterHelp().find("--check"), std::string_view::npos);
  EXPECT_NE(SetupHelp().find("--edit"), std::string_view::npos);
}

TEST(HostTextsTest, RemediesNameWhatTheyActOn) {
  EXPECT_NE(LineEndRemedy("TOVRIN.CFG").find("TOVRIN.CFG"), std::string::npos);
  const std::string cut = CutRemedy("CALLER", 2304);
  EXPECT_NE(cut.find("CALLER"), std::string::npos);
  EXPECT_NE(cut.find("2304"), std::string::npos);
  EXPECT_FALSE(WritableRemedy().empty());
}

}  // namespace
}  // namespace tovrin
