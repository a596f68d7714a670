#include "runtime/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>

namespace tovrin {
namespace {

// The cleanups of a child process leave their letter in this pipe.
int marks_fd = -1;
void MarkA() { [[maybe_unused]] ssize_t n = write(marks_fd, "A", 1); }
void MarkB() { [[maybe_unused]] ssize_t n = write(marks_fd, "B", 1); }

struct ChildEnd {
  int status;
  std::string marks;
};

// Runs `body` in a child process with MarkA and MarkB added as cleanups
// (MarkA twice); returns how the child ended and what its cleanups wrote.
ChildEnd RunChild(const std::function<void()>& body) {
  int marks[2];
  EXPECT_EQ(pipe(marks), 0);
  const pid_t child = fork();
  if (child == 0) {
    close(marks[0]);
    marks_fd = marks[1];
    const rlimit no_core = {0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    RunAtProcessEnd(MarkA);
    RunAtProcessEnd(MarkB);
    RunAtProcessEnd(MarkA);
    body();
    _exit(100);  // the body was to end the process: no cleanups here
  }
  close(marks[1]);
  ChildEnd end{};
  char bytes[16];
  for (ssize_t n; (n = read(marks[0], bytes, sizeof bytes)) > 0;) end.marks.append(bytes, n);
  close(marks[0]);
  EXPECT_EQ(waitpid(child, &end.status, 0), child);
  return end;
}

TEST(ProcessEndsTest, AFatalSignalRunsTheCleanupsAndEndsAsTheSignalWould) {
  for (int signal_number : {SIGTERM, SIGHUP, SIGQUIT, SIGABRT}) {
    SCOPED_TRACE(strsignal(signal_number));
    const ChildEnd end = RunChild([signal_number] {
      ProcessEnds ends;
      raise(signal_number);
    });
    ASSERT_TRUE(WIFSIGNALED(end.status));
    EXPECT_EQ(WTERMSIG(end.status), signal_number);
    EXPECT_EQ(end.marks, "BA");  // latest first, each once
  }
}

TEST(ProcessEndsTest, ExitRunsTheCleanupsWithOrWithoutProcessEnds) {
  EXPECT_EQ(RunChild([] { std::exit(3); }).marks, "BA");
  const ChildEnd end = RunChild([] {
    ProcessEnds ends;
    std::exit(3);
  });
  ASSERT_TRUE(WIFEXITED(end.status));
  EXPECT_EQ(WEXITSTATUS(end.status), 3);
  EXPECT_EQ(end.marks, "BA");
}

TEST(ProcessEndsTest, ASignalIgnoredAtTheStartStaysIgnored) {
  const ChildEnd end = RunChild([] {
    signal(SIGHUP, SIG_IGN);  // as under nohup
    ProcessEnds ends;
    raise(SIGHUP);
    _exit(0);
  });
  ASSERT_TRUE(WIFEXITED(end.status));
  EXPECT_EQ(WEXITSTATUS(end.status), 0);
  EXPECT_EQ(end.marks, "");
}

TEST(ProcessEndsTest, AFatalSignalAfterProcessEndsEndsWithoutCleanups) {
  const ChildEnd end = RunChild([] {
    { ProcessEnds ends; }
    raise(SIGTERM);
  });
  ASSERT_TRUE(WIFSIGNALED(end.status));
  EXPECT_EQ(WTERMSIG(end.status), SIGTERM);
  EXPECT_EQ(end.marks, "");
}

bool Readable(int fd) {
  pollfd poll_fd = {fd, POLLIN, 0};
  return poll(&poll_fd, 1, 0) == 1 && (poll_fd.revents & POLLIN);
}

TEST(ProcessEndsTest, AnInterruptIsRecordedAndTakenOnce) {
  struct sigaction before;
  sigaction(SIGINT, nullptr, &before);
  {
    ProcessEnds ends;
    ASSERT_GE(InterruptFd(), 0);
    EXPECT_FALSE(InterruptPending());
    raise(SIGINT);
    raise(SIGINT);  // two before the program looks: one break
    EXPECT_TRUE(InterruptPending());
    EXPECT_TRUE(Readable(InterruptFd()));
    EXPECT_TRUE(TakeInterrupt());
    EXPECT_FALSE(InterruptPending());
    EXPECT_FALSE(Readable(InterruptFd()));
    EXPECT_FALSE(TakeInterrupt());
  }
  struct sigaction after;
  sigaction(SIGINT, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
}

TEST(ProcessEndsTest, AResizeIsRecordedAndTakenOnce) {
  ProcessEnds ends;
  ASSERT_GE(ResizeFd(), 0);
  EXPECT_FALSE(TakeResize());
  raise(SIGWINCH);
  raise(SIGWINCH);
  EXPECT_TRUE(Readable(ResizeFd()));
  EXPECT_FALSE(InterruptPending());  // a note of its own
  EXPECT_TRUE(TakeResize());
  EXPECT_FALSE(Readable(ResizeFd()));
  EXPECT_FALSE(TakeResize());
}

TEST(WriteAllTest, WritesEverythingThroughAFullNonBlockingPipe) {
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_NONBLOCK), 0);
  const std::string bytes(1 << 20, 'x');  // far more than the pipe holds
  const pid_t reader = fork();
  if (reader == 0) {
    close(fds[1]);
    fcntl(fds[0], F_SETFL, 0);
    std::size_t total = 0;
    char buffer[4096];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) total += std::size_t(n);
    _exit(total == (1u << 20) ? 0 : 1);
  }
  close(fds[0]);
  WriteAll(fds[1], bytes);
  close(fds[1]);
  int status = 0;
  ASSERT_EQ(waitpid(reader, &status, 0), reader);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace tovrin

namespace tovrin {
namespace {

bool Blocked(int signal_number) {
  sigset_t now;
  sigprocmask(SIG_BLOCK, nullptr, &now);
  return sigismember(&now, signal_number) == 1;
}

volatile sig_atomic_t usr1_seen = 0;
void SeeUsr1(int) { usr1_seen = 1; }

// A signal raised while held waits until the outermost hold goes, and the
// mask from before comes back: a signal blocked before stays blocked.
TEST(SignalsHeldTest, HoldsEverySignalUntilTheOutermostHoldGoes) {
  sigset_t usr2;
  sigemptyset(&usr2);
  sigaddset(&usr2, SIGUSR2);
  sigset_t before;
  ASSERT_EQ(sigprocmask(SIG_BLOCK, &usr2, &before), 0);
  struct sigaction seen {
  }, previous{};
  seen.sa_handler = SeeUsr1;
  ASSERT_EQ(sigaction(SIGUSR1, &seen, &previous), 0);
  usr1_seen = 0;
  {
    SignalsHeld outer;
    EXPECT_TRUE(Blocked(SIGUSR1));
    EXPECT_TRUE(Blocked(SIGTERM));
    {
      SignalsHeld inner;
      raise(SIGUSR1);
    }
    EXPECT_TRUE(Blocked(SIGUSR1));
    EXPECT_EQ(usr1_seen, 0);
  }
  EXPECT_EQ(usr1_seen, 1);
  EXPECT_FALSE(Blocked(SIGUSR1));
  EXPECT_FALSE(Blocked(SIGTERM));
  EXPECT_TRUE(Blocked(SIGUSR2));
  sigaction(SIGUSR1, &previous, nullptr);
  sigprocmask(SIG_SETMASK, &before, nullptr);
}

}  // namespace
}  // namespace tovrin
