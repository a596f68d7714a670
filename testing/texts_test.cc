#include "testing/texts.h"

#include <gtest/gtest.h>

namespace tovrin::testing {
namespace {

TEST(TestSupportTest, Repeat) {
  EXPECT_EQ(Repeat("   15", 3), "   15   15   15");
  EXPECT_EQ(Repeat("═", 2), "══");
  EXPECT_EQ(Repeat("x", 0), "");
}

TEST(TestSupportTest, CallerRecords) {
  EXPECT_EQ(CallerRecord("AB"),
            "AB                                                            \r\n");
  EXPECT_EQ(CallerRecord("*"),
            "**************************************************************\r\n");
  EXPECT_EQ(CallerRecord("*").size(), 64u);
  EXPECT_EQ(CallerLog({"*", "A"}), CallerRecord("*") + CallerRecord("A"));
  EXPECT_EQ(CallerLog({}), "");
}

}  // namespace
}  // namespace tovrin::testing
