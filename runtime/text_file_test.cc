#include "runtime/text_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/files.h"

namespace tovrin {
namespace {

constexpr ErrorSite kSite{0x0001, 0x0F00};

class TextFileTest : public ::testing::Test {
 protected:
  std::string WriteFile(const std::string& bytes) {
    const std::string path = dir_ + "/TEXT";
    testing::WriteFile(path, bytes);
    return path;
  }

  testing::TemporaryDirectory directory_{"tovrin-text"};
  const std::string dir_ = directory_.path().string();
};

TEST_F(TextFileTest, LinesEndAndFilesEndAsDosTextFiles) {
  const std::string long_line(300, 'x');
  // A line end whose CR is the last byte of the first 4 KiB buffer and
  // whose LF is the first byte of the next one.
  const std::string split_crlf = std::string(4095, 'a') + "\r\nNEXT";
  struct Case {
    const char* name;
    std::string bytes;
    std::size_t capacity;
    std::vector<std::string> lines;
  };
  const Case kCases[] = {
      {"empty file", "", 255, {}},
      {"CR alone", "A\rB\r", 255, {"A", "B"}},
      {"CR LF", "A\r\nB\r\n", 255, {"A", "B"}},
      {"last line without end", "A\r\nB", 255, {"A", "B"}},
      {"lone LF is a character", "A\nB\r\nC", 255, {"A\nB", "C"}},
      {"LF before CR", "A\n\rB", 255, {"A\n", "B"}},
      {"empty lines", "\r\n\r\r\nB", 255, {"", "", "", "B"}},
      {"Ctrl-Z mid-line",
       "AB\x1a"
       "CD\r\nEF\r\n",
       255,
       {"AB"}},
      {"Ctrl-Z after a line", "A\r\n\x1a\r\nB\r\n", 255, {"A"}},
      {"long line cut, rest skipped",
       long_line + "\r\nNEXT\r\n",
       255,
       {std::string(255, 'x'), "NEXT"}},
      {"long line cut before CR alone", long_line + "\rNEXT", 255, {std::string(255, 'x'), "NEXT"}},
      {"line of exactly the capacity", std::string(8, 'y') + "\r\nZ", 8, {"yyyyyyyy", "Z"}},
      {"CR LF split across buffers", split_crlf, 5000, {std::string(4095, 'a'), "NEXT"}},
      {"cut line running across buffers", split_crlf, 255, {std::string(255, 'a'), "NEXT"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TextReader reader(kSite);
    ASSERT_EQ(reader.Open(WriteFile(c.bytes)), 0);
    for (const std::string& line : c.lines) {
      EXPECT_FALSE(reader.AtEnd());
      EXPECT_EQ(reader.ReadLine(c.capacity), line);
    }
    EXPECT_TRUE(reader.AtEnd());
    // Reading past the end gives empty lines, any number of times.
    EXPECT_EQ(reader.ReadLine(c.capacity), "");
    EXPECT_EQ(reader.ReadLine(c.capacity), "");
    EXPECT_TRUE(reader.AtEnd());
    EXPECT_EQ(reader.Close(), 0);
  }
}

TEST_F(TextFileTest, ShortStringReceivesAtMostItsCapacity) {
  TextReader reader(kSite);
  ASSERT_EQ(reader.Open(WriteFile("C:\\PCB\\GEN\\\r\nsecond\r\n")), 0);
  ShortString<8> value;
  reader.ReadLine(value);
  EXPECT_EQ(value, "C:\\PCB\\G");
  reader.ReadLine(value);
  EXPECT_EQ(value, "second");
}

TEST_F(TextFileTest, WrittenBytesReadBack) {
  EXPECT_EQ(TextFileBytes({}), "");
  const std::string bytes = TextFileBytes({"C:\\PCB\\GEN\\", "", "10  20"});
  EXPECT_EQ(bytes, "C:\\PCB\\GEN\\\r\n\r\n10  20\r\n");

  TextReader reader(kSite);
  ASSERT_EQ(reader.Open(WriteFile(bytes)), 0);
  EXPECT_EQ(reader.ReadLine(255), "C:\\PCB\\GEN\\");
  EXPECT_EQ(reader.ReadLine(255), "");
  EXPECT_EQ(reader.ReadLine(255), "10  20");
  EXPECT_TRUE(reader.AtEnd());
}

TEST_F(TextFileTest, OpenReportsDosErrors) {
  TextReader reader(kSite);
  EXPECT_EQ(reader.Open(dir_ + "/MISSING"), kFileNotFound);
  EXPECT_EQ(reader.Open(dir_ + "/NODIR/FILE"), kPathNotFound);
  EXPECT_EQ(reader.Open(dir_), kAccessDenied);
}

TEST_F(TextFileTest, FailedReadStopsWithTheReadSite) {
  // Reading /proc/self/mem at offset 0 (an unmapped address) fails with EIO.
  TextReader reader(kSite);
  if (reader.Open("/proc/self/mem") != 0) GTEST_SKIP() << "/proc/self/mem cannot be opened here";
  try {
    reader.ReadLine(255);
    FAIL() << "the failed read was not reported";
  } catch (const RunError& error) {
    EXPECT_EQ(error.code, kDriveNotReady);
    EXPECT_EQ(error.site.segment, kSite.segment);
    EXPECT_EQ(error.site.offset, kSite.offset);
  }
}

}  // namespace
}  // namespace tovrin
