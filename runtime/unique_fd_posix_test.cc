#include "runtime/unique_fd_posix.h"

#include <fcntl.h>
#include <gtest/gtest.h>

namespace tovrin {
namespace {

bool IsOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

int OpenNull() { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }

TEST(UniqueFdTest, ClosesWhatItHoldsWhenItGoes) {
  int fd = -1;
  {
    UniqueFd owner(OpenNull());
    fd = owner.get();
    ASSERT_TRUE(owner.valid());
    EXPECT_TRUE(IsOpen(fd));
  }
  EXPECT_FALSE(IsOpen(fd));
}

TEST(UniqueFdTest, ReleaseGivesTheDescriptorUpOpen) {
  UniqueFd owner(OpenNull());
  const int fd = owner.Release();
  EXPECT_FALSE(owner.valid());
  EXPECT_EQ(owner.get(), -1);
  EXPECT_TRUE(IsOpen(fd));
  ::close(fd);
}

TEST(UniqueFdTest, ResetAndMoveCloseTheOldDescriptorAndKeepTheNew) {
  UniqueFd first(OpenNull());
  const int old_fd = first.get();
  const int new_fd = OpenNull();
  first.Reset(new_fd);
  EXPECT_FALSE(IsOpen(old_fd));
  EXPECT_EQ(first.get(), new_fd);

  UniqueFd second(OpenNull());
  const int replaced = second.get();
  second = std::move(first);
  EXPECT_FALSE(IsOpen(replaced));
  EXPECT_EQ(second.get(), new_fd);
  EXPECT_FALSE(first.valid());
  EXPECT_TRUE(IsOpen(new_fd));

  UniqueFd third(std::move(second));
  EXPECT_EQ(third.get(), new_fd);
  EXPECT_FALSE(second.valid());
}

}  // namespace
}  // namespace tovrin
