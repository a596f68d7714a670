#include "runtime/write_whole.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tovrin {
namespace {

// A file whose writes go into memory; the next write can be made to fail
// outright or to take only part of its bytes, once.
class FakeFile {
 public:
  int Write(const void* buffer, std::size_t count, std::size_t* moved) {
    ++writes_;
    *moved = 0;
    if (fail_with_) return *std::exchange(fail_with_, std::nullopt);
    *moved = room_ ? std::min(count, *std::exchange(room_, std::nullopt)) : count;
    bytes_.append(static_cast<const char*>(buffer), *moved);
    return 0;
  }
  void FailNextWrite(int error) { fail_with_ = error; }
  void LimitNextWrite(std::size_t room) { room_ = room; }
  const std::string& bytes() const { return bytes_; }
  int writes() const { return writes_; }
  FileFailure failure() const { return {"GEN\\10", "/srv/GEN/10", "No space left on device"}; }

 private:
  std::string bytes_;
  std::optional<int> fail_with_;
  std::optional<std::size_t> room_;
  int writes_ = 0;
};

constexpr ErrorSite kFailed{kRuntimeSegment, 0x0A01};
constexpr ErrorSite kShort{kRuntimeSegment, 0x0A02};

TEST(WriteWholeOrStopTest, WholeWritesPassAndOthersStopAtTheirSite) {
  struct Case {
    const char* what;
    std::optional<int> fail_with;
    std::optional<std::size_t> room;
    std::optional<int> code;  // the stop's error number, none for no stop
    ErrorSite site;
    std::string kept;  // the bytes the file got
  };
  const Case kCases[] = {
      {"whole", std::nullopt, std::nullopt, std::nullopt, {}, "first"},
      {"failed outright", 5, std::nullopt, 5, kFailed, ""},
      {"drive not ready", 152, std::nullopt, 152, kFailed, ""},
      {"cut short", std::nullopt, 3, kDiskWriteError, kShort, "fir"},
      {"no room at all", std::nullopt, 0, kDiskWriteError, kShort, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    FakeFile file;
    if (c.fail_with) file.FailNextWrite(*c.fail_with);
    if (c.room) file.LimitNextWrite(*c.room);
    std::optional<RunError> stop;
    try {
      WriteWholeOrStop(file, "first", "cannot write", kFailed, kShort);
    } catch (const RunError& error) {
      stop = error;
    }
    EXPECT_EQ(file.bytes(), c.kept);
    ASSERT_EQ(stop.has_value(), c.code.has_value());
    if (!stop) continue;
    EXPECT_EQ(stop->code, *c.code);
    EXPECT_EQ(stop->site.offset, c.site.offset);
  }
}

// A write that falls short once, after which the disk takes bytes again,
// still ends the run: the next write never happens.
TEST(WriteWholeOrStopTest, AShortWriteStopsEvenWhenTheNextWouldSucceed) {
  FakeFile file;
  file.LimitNextWrite(2);
  int stops = 0;
  for (std::string_view piece : {"first", "second"}) {
    try {
      WriteWholeOrStop(file, piece, "cannot write", kFailed, kShort);
    } catch (const RunError& error) {
      ++stops;
      EXPECT_EQ(error.code, kDiskWriteError);
      break;
    }
  }
  EXPECT_EQ(stops, 1);
  EXPECT_EQ(file.writes(), 1);
  EXPECT_EQ(file.bytes(), "fi");
}

TEST(WriteWholeOrStopTest, NothingToWriteIsNoWrite) {
  FakeFile file;
  file.FailNextWrite(5);
  EXPECT_NO_THROW(WriteWholeOrStop(file, "", "cannot write", kFailed, kShort));
  EXPECT_EQ(file.writes(), 0);
}

}  // namespace
}  // namespace tovrin
