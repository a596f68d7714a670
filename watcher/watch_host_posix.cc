// tovrin-watch's host on Linux: signals through a pipe that the waits poll,
// the account through initgroups, setgid and setuid, and tovrin started by
// posix_spawn with its signals as a program started from the shell has
// them.

#include "watcher/watch_host.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "runtime/file_failure.h"
#include "runtime/process.h"

// Ties the watcher to Linux: stop signals, the account, files and the runs of tovrin. CatchStops
// makes the pipe and installs the handler; from then on a stop signal sets stop_signal and leaves
// a byte in the pipe, which WaitForStop and RunChild poll and StopWaitable hands to other waits.
// RunChild takes a program path such as FindTovrin returns, gathers both output streams until they
// end and then collects the exit status. The file and account calls report failure as text, or as
// an empty or false result.
extern char** environ;

namespace tovrin::watch::host {

namespace {

// Number of the first stop signal, 0 until one comes. It is never set back, so a stop is final for
// the process.
volatile sig_atomic_t stop_signal = 0;
// Read end, then write end. With -1 in place of a pipe, poll passes over the entry, and a wait
// ends only by its timeout or by the signal breaking it off.
int stop_pipe[2] = {-1, -1};

// Runs as a signal handler, so it keeps to a flag and write(), which are async-signal-safe. The
// flag is set before the byte goes out: a wait woken by the pipe finds Stopping() true.
void OnStop(int signal) {
  if (stop_signal == 0) stop_signal = signal;
  // The handler may land between a failed call and the code that reads its errno, so errno is put
  // back afterwards.
  const int saved = errno;
  const char byte = 1;
  // The pipe is never read: once written it stays readable.
  [[maybe_unused]] const ssize_t written = ::write(stop_pipe[1], &byte, 1);
  errno = saved;
}

// Reads errno, so it has to run before any other call that could change it.
std::string Reason() { return std::strerror(errno); }

bool IsExecutableFile(const std::string& path) {
  struct stat status;
  return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

// With argc 0 both ends of the range are argv itself, which gives an empty list.
std::vector<std::string> CommandLine(int argc, char** argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

bool WriteOut(std::string_view text) { return WriteAll(STDOUT_FILENO, text); }
void WriteError(std::string_view text) { WriteAll(STDERR_FILENO, text); }

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

void CatchStops() {
  // Non-blocking, so that a full pipe cannot hold up the handler; close-on-exec, so that tovrin
  // does not inherit it.
  if (::pipe2(stop_pipe, O_CLOEXEC | O_NONBLOCK) != 0) stop_pipe[0] = stop_pipe[1] = -1;
  struct sigaction action = {};
  action.sa_handler = OnStop;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no restart: a wait returns for it
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal, &action, nullptr);
  // A standard error that went away must not end the watcher in the middle
  // of a run; tovrin gets the signal back as it was (RunChild).
  ::signal(SIGPIPE, SIG_IGN);
}

bool Stopping() { return stop_signal != 0; }

std::intptr_t StopWaitable() { return stop_pipe[0]; }

bool WaitForStop(int milliseconds) {
  timespec now = {};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  // The deadline is fixed once, on a clock that setting the time of day does not move. Started at
  // 5000 ms with 300 to wait, it is 5300; a poll broken off at 5100 goes on for the 200 left.
  const long long end = now.tv_sec * 1000LL + now.tv_nsec / 1000000 + milliseconds;
  for (;;) {
    if (Stopping()) return true;
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const long long left = end - (now.tv_sec * 1000LL + now.tv_nsec / 1000000);
    if (left <= 0) return false;
    // The stop's signal writes to the pipe and breaks the poll off.
    pollfd stop = {stop_pipe[0], POLLIN, 0};
    ::poll(&stop, 1, static_cast<int>(left));
  }
}

std::string TakeAccount(const std::string& user) {
  if (user.empty()) return {};
  errno = 0;
  const passwd* account = ::getpwnam(user.c_str());
  if (account == nullptr) {
    return "stopped: TOVRIN_USER is " + user +
           ", and there is no such account. Name the account that owns the board's files.";
  }
  if (::geteuid() == account->pw_uid) return {};
  if (::geteuid() != 0) {
    const passwd* self = ::getpwuid(::geteuid());
    return "stopped: TOVRIN_USER is " + user + ", but the watcher runs as " +
           (self != nullptr ? std::string(self->pw_name) : std::to_string(::geteuid())) +
           ", and only root may go on as another account. Start it as root or as " + user + ".";
  }
  // The groups first: once the account is taken, root's rights are gone.
  const std::string name = account->pw_name;
  // Copied out with the name, because getpwnam's record lies in static storage that a later
  // account lookup may overwrite.
  const uid_t uid = account->pw_uid;
  const gid_t gid = account->pw_gid;
  // For root, setuid changes the real, effective and saved ids together, so there is no way back.
  // A failure part way leaves the earlier steps in force.
  if (::initgroups(name.c_str(), gid) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0 ||
      ::geteuid() != uid) {
    return "stopped: the watcher cannot go on as " + user + " (TOVRIN_USER): " + Reason() + ".";
  }
  return {};
}

bool RunsAsRoot() { return ::geteuid() == 0; }

bool IsFile(const std::string& path) {
  struct stat status;
  return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

bool IsDirectory(const std::string& path) {
  struct stat status;
  return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Meant for comparing, not for reading: the nanoseconds carry no leading zeros. The inode number
// makes a file replaced by another show up even when size and time agree.
std::string FileState(const std::string& path) {
  struct stat status;
  if (::stat(path.c_str(), &status) != 0) return {};
  return std::to_string(status.st_size) + " " + std::to_string(status.st_mtim.tv_sec) + "." +
         std::to_string(status.st_mtim.tv_nsec) + " " + std::to_string(status.st_ino);
}

// Device and inode decide when both files exist, so links to one file count as the same. Otherwise
// only the absolute names are compared.
bool SamePath(const std::string& one, const std::string& other) {
  struct stat a, b;
  if (::stat(one.c_str(), &a) == 0 && ::stat(other.c_str(), &b) == 0) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
  }
  return AbsoluteHostPath(one) == AbsoluteHostPath(other);
}

bool EnterDirectory(const std::string& directory, std::string* reason) {
  if (::chdir(directory.c_str()) == 0) return true;
  *reason = Reason();
  return false;
}

std::string FindTovrin(const std::string& named, std::string* reason) {
  if (named.empty()) {
    char own[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", own, sizeof own - 1);
    std::string path = length > 0 ? std::string(own, std::size_t(length)) : std::string();
    // Keeps everything up to the last slash: /opt/bin/tovrin-watch gives /opt/bin/tovrin.
    path = path.substr(0, path.find_last_of('/') + 1) + "tovrin";
    if (IsExecutableFile(path)) return path;
    *reason = "no tovrin beside tovrin-watch (" + path + "); name it as the third argument";
    return {};
  }
  if (named.find('/') != std::string::npos) {
    if (IsExecutableFile(named)) return AbsoluteHostPath(named);
    *reason = named + " is not an executable";
    return {};
  }
  const std::string path = Environment("PATH");
  // The <= lets an empty last element through, and an empty element means the current directory.
  // For "/bin:" the starts are 0 and 5, giving /bin and then "."; the next start, 6, ends the
  // loop.
  for (std::size_t start = 0; start <= path.size();) {
    std::size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    std::string directory = path.substr(start, end - start);
    if (directory.empty()) directory = ".";
    const std::string candidate = directory + "/" + named;
    if (IsExecutableFile(candidate)) return AbsoluteHostPath(candidate);
    start = end + 1;
  }
  *reason = named + " not found on the PATH";
  return {};
}

LogFile::~LogFile() {
  if (handle_ != -1) ::close(int(handle_));
}

bool LogFile::Open(const std::string& path, std::string* reason) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
  if (fd < 0) {
    *reason = Reason();
    return false;
  }
  struct stat status;
  // Asks about the descriptor, not the path, so the answer holds for the very file that was
  // opened.
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    *reason = "not a regular file";
    ::close(fd);
    return false;
  }
  handle_ = fd;
  return true;
}

void LogFile::Append(std::string_view text) {
  if (handle_ != -1) WriteAll(int(handle_), text);
}

std::string Now() {
  const std::time_t now = std::time(nullptr);
  std::tm local = {};
  ::localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

ChildRun RunChild(const std::string& program) {
  ChildRun run;
  int out[2], err[2];
  if (::pipe2(out, O_CLOEXEC) != 0) {
    run.failure = Reason();
    return run;
  }
  if (::pipe2(err, O_CLOEXEC) != 0) {
    run.failure = Reason();
    ::close(out[0]);
    ::close(out[1]);
    return run;
  }
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // The copies made by dup2 lack close-on-exec, so tovrin keeps just these, while the pipes'
  // original ends close in it.
  posix_spawn_file_actions_adddup2(&files, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&files, err[1], STDERR_FILENO);
  // tovrin's signals as the shell would hand them over: none blocked, and
  // the watcher's own handlers and SIGPIPE's ignoring gone.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGPIPE}) sigaddset(&defaults, signal);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  char* arguments[] = {const_cast<char*>(program.c_str()), nullptr};
  pid_t child = -1;
  const int spawned =
      ::posix_spawn(&child, program.c_str(), &files, &attributes, arguments, environ);
  posix_spawn_file_actions_destroy(&files);
  posix_spawnattr_destroy(&attributes);
  ::close(out[1]);
  ::close(err[1]);
  if (spawned != 0) {
    // posix_spawn returns its error number, so errno is not consulted here.
    run.failure = std::strerror(spawned);
    ::close(out[0]);
    ::close(err[0]);
    return run;
  }
  run.started = true;

  // Both pipes are read until both end, so that neither fills up.
  bool passed_on = false;
  pollfd waits[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {stop_pipe[0], POLLIN, 0}};
  std::string* kept[2] = {&run.screen, &run.errors};
  while (waits[0].fd >= 0 || waits[1].fd >= 0) {
    // A stop that came before the run started is seen here too, on the first pass. SIGINT is
    // passed on as itself, SIGTERM and SIGHUP as SIGTERM.
    if (Stopping() && !passed_on) {
      passed_on = true;
      ::kill(child, stop_signal == SIGINT ? SIGINT : SIGTERM);
      waits[2].fd = -1;
    }
    if (::poll(waits, 3, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // Tests for any event, not just POLLIN: a writer's closing may show as POLLHUP alone, and
      // the read then returns 0 and retires the pipe.
      if (waits[i].fd < 0 || waits[i].revents == 0) continue;
      char bytes[4096];
      const ssize_t length = ::read(waits[i].fd, bytes, sizeof bytes);
      if (length > 0) {
        kept[i]->append(bytes, std::size_t(length));
      } else if (length == 0 || errno != EINTR) {
        ::close(waits[i].fd);
        waits[i].fd = -1;
      }
    }
  }
  for (int i = 0; i < 2; ++i)
    if (waits[i].fd >= 0) ::close(waits[i].fd);
  int status = 0;
  // The child may close its output and live on. The handlers do not restart calls, so a stop
  // during this wait breaks it off with EINTR and can still be passed on.
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) {
      run.status = 255;
      return run;
    }
    if (Stopping() && !passed_on) {
      passed_on = true;
      ::kill(child, SIGTERM);
    }
  }
  // Follows the shell's convention: exit code 3 stays 3, and an end by SIGTERM (15) becomes 143.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

}  // namespace tovrin::watch::host
