#include "console/terminal_backend_posix.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>

namespace tovrin {
namespace {

// A pseudo-terminal: its master side and a descriptor of its terminal.
struct PseudoTerminal {
  PseudoTerminal() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0) {
      terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
    }
  }
  ~PseudoTerminal() {
    if (terminal >= 0) close(terminal);
    if (master >= 0) close(master);
  }
  int master = -1, terminal = -1;
};

TEST(SameTerminalTest, TellsTheScreensTerminalFromEverythingElse) {
  PseudoTerminal screen, other;
  ASSERT_GE(screen.terminal, 0);
  ASSERT_GE(other.terminal, 0);
  const int again = dup(screen.terminal);
  const int reopened = open(ttyname(screen.terminal), O_WRONLY | O_NOCTTY);
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);

  EXPECT_TRUE(SameTerminal(screen.terminal, again));
  EXPECT_TRUE(SameTerminal(screen.terminal, reopened));  // opened anew, by its name
  EXPECT_FALSE(SameTerminal(screen.terminal, other.terminal));
  EXPECT_FALSE(SameTerminal(screen.terminal, screen.master));
  EXPECT_FALSE(SameTerminal(screen.terminal, pipe_ends[1]));
  EXPECT_FALSE(SameTerminal(screen.terminal, fileno(file)));
  EXPECT_FALSE(SameTerminal(pipe_ends[0], pipe_ends[0]));  // no terminal at all
  EXPECT_FALSE(SameTerminal(screen.terminal, -1));

  close(again);
  close(reopened);
  close(pipe_ends[0]);
  close(pipe_ends[1]);
  std::fclose(file);
}

TEST(SameTerminalTest, TheTerminalScreenOutputKnowsItsTerminal) {
  PseudoTerminal screen, other;
  ASSERT_GE(screen.terminal, 0);
  TerminalScreenOutput output(screen.terminal, SmallTerminal::kDrawWhatFits, "tovrin");
  const int again = dup(screen.terminal);
  EXPECT_TRUE(output.ShownOnTerminalOf(again));
  EXPECT_FALSE(output.ShownOnTerminalOf(other.terminal));
  close(again);
}

}  // namespace
}  // namespace tovrin
