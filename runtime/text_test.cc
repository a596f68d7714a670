#include "runtime/text.h"

#include <gtest/gtest.h>

#include <string>

namespace tovrin {
namespace {

TEST(TextToIntTest, FollowsTheConversionRules) {
  struct Case {
    const char* text;
    std::int32_t value;
  };
  const Case kCases[] = {
      {"42", 42},
      {"   42", 42},
      {"\t42", 0},  // only blanks are skipped
      {"42 ", 0},   // a blank after the number
      {"4 2", 0},
      {"+7", 7},
      {"-7", -7},
      {"--7", 0},
      {"+", 0},
      {"-", 0},
      {"", 0},
      {"   ", 0},
      {"007", 7},
      {"12a", 0},
      {"$1F", 31},
      {"$ff", 255},
      {"-$10", -16},
      {"+$10", 16},
      {"$", 0},
      {"-$", 0},
      {"$1G", 0},
      {"1F", 0},
      {" $7FFFFFFF", 2147483647},
      {"$FFFFFFFF", 0},
      {"-$80000000", -2147483647 - 1},
      {"2147483647", 2147483647},
      {"2147483648", 0},
      {"-2147483648", -2147483647 - 1},
      {"-2147483649", 0},
      {"99999999999999999999", 0},
      {"00000000000000000000001", 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string("text \"") + c.text + "\"");
    EXPECT_EQ(TextToInt(c.text), c.value);
  }
}

TEST(TextToIntTest, SixteenBitResultKeepsTheLowBits) {
  struct Case {
    const char* text;
    std::int16_t value;
  };
  const Case kCases[] = {
      {"300", 300}, {"32767", 32767}, {"32768", -32768}, {"40000", -25536}, {"65537", 1},
      {"-1", -1},   {"$FFFF", -1},    {"$10000", 0},     {"2147483648", 0}, {"12 ", 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string("text \"") + c.text + "\"");
    EXPECT_EQ(TextToInt16(c.text), c.value);
  }
}

TEST(IntToTextTest, WritesPlainDecimal) {
  EXPECT_EQ(IntToText(0), "0");
  EXPECT_EQ(IntToText(1200), "1200");
  EXPECT_EQ(IntToText(-45), "-45");
  EXPECT_EQ(IntToText(-2147483648LL), "-2147483648");
}

TEST(CopyTest, RangeRulesNeverFail) {
  struct Case {
    long start;
    long count;
    const char* part;
  };
  const Case kCases[] = {
      {1, 3, "ABC"}, {2, 2, "BC"}, {0, 2, "AB"}, {-5, 2, "AB"}, {4, 10, "DEF"},     {6, 1, "F"},
      {7, 1, ""},    {100, 1, ""}, {2, 0, ""},   {2, -3, ""},   {1, 255, "ABCDEF"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE("start " + std::to_string(c.start) + " count " + std::to_string(c.count));
    EXPECT_EQ(Copy("ABCDEF", c.start, c.count), c.part);
  }
  EXPECT_EQ(Copy("", 1, 5), "");
}

TEST(DeleteTest, RangeRulesNeverFail) {
  struct Case {
    long start;
    long count;
    const char* rest;
  };
  const Case kCases[] = {
      {1, 2, "CDEF"},   {3, 2, "ABEF"},   {5, 10, "ABCD"},   {0, 1, "BCDEF"},
      {7, 1, "ABCDEF"}, {2, 0, "ABCDEF"}, {2, -1, "ABCDEF"}, {1, 6, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE("start " + std::to_string(c.start) + " count " + std::to_string(c.count));
    EXPECT_EQ(Delete("ABCDEF", c.start, c.count), c.rest);
  }
}

TEST(PosTest, FirstExactOccurrenceFromOne) {
  EXPECT_EQ(Pos("Off", "MARTHA Off Normally"), 8);
  EXPECT_EQ(Pos("o", "foo"), 2);           // the first of two
  EXPECT_EQ(Pos("OFF", "MARTHA Off"), 0);  // case counts
  EXPECT_EQ(Pos(" Off", "MARTHAOff"), 0);  // blanks count
  EXPECT_EQ(Pos("abc", "ab"), 0);
  EXPECT_EQ(Pos("", "abc"), 0);
  EXPECT_EQ(Pos("abc", "abc"), 1);
}

TEST(UpCaseTest, ChangesOnlyLowerCaseLetters) {
  for (int c = 0; c < 256; ++c) {
    const char ch = static_cast<char>(c);
    const char expected = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : ch;
    ASSERT_EQ(UpCase(ch), expected) << "byte " << c;
  }
  EXPECT_EQ(UpperCase("Duluth, mn 55802 \x84\xe1"), "DULUTH, MN 55802 \x84\xe1");
}

}  // namespace
}  // namespace tovrin
