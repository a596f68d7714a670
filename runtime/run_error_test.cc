/*
 * Checks whole report strings, final newline included, against a table of errors.
 */
#include "runtime/run_error.h"

#include <gtest/gtest.h>

namespace tovrin {
namespace {

TEST(RunErrorReportTest, PadsCodeAndSite) {
  struct Case {
    RunError error;
    const char* report;
  };
  // Code 2 must be padded to 002, and offset 0x00ff must come out as 00FF, in capitals.
  const Case kCases[] = {
      {{100, {0x0010, 0x0042}}, "Runtime error 100 at 0010:0042.\n"},
      {{2, {0x0001, 0x0000}}, "Runtime error 002 at 0001:0000.\n"},
      {{152, {0xABCD, 0xEF01}}, "Runtime error 152 at ABCD:EF01.\n"},
      {{5, {0x0020, 0x00ff}}, "Runtime error 005 at 0020:00FF.\n"},
  };
  for (const Case& c : kCases) {
    // A failure then shows which row it came from.
    SCOPED_TRACE(c.report);
    EXPECT_EQ(FormatRunErrorReport(c.error), c.report);
  }
}

}  // namespace
}  // namespace tovrin
