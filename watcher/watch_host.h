#pragma once

// What tovrin-watch asks of its host besides the change notifications
// (change_watch.h): the command line, standard error, the requests to stop,
// the account it runs as, the files it looks at, its log file, the time of
// day and the runs of tovrin. One file per host: watch_host_posix.cc and
// watch_host_win32.cc.
//
// Paths are strings in the encoding of the file layer (runtime/file_host.h),
// from the command line to the check's report and back to the system's
// calls: the bytes of Linux's own, and on Windows the process's code page,
// which the watcher's manifest makes UTF-8, each path turned into UTF-16 for
// the call that uses it.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tovrin::watch::host {

// The arguments after the program's name.
std::vector<std::string> CommandLine(int argc, char** argv);

// Writes all of `text` to standard output or standard error; false when it
// could not.
bool WriteOut(std::string_view text);
void WriteError(std::string_view text);

// The value of the environment variable `name`; empty when it is unset.
std::string Environment(const char* name);

// From now on SIGTERM, SIGINT and SIGHUP (on Windows Ctrl-C, Ctrl-Break and
// the end of the console) ask the watcher to stop, which it does at its
// next wait; a run of tovrin under way is given the stop too and waited for.
void CatchStops();
bool Stopping();
// What the waits of change_watch wait on for a stop: a descriptor that
// polls readable once a stop came (POSIX), or an event's HANDLE (Windows).
std::intptr_t StopWaitable();
// Waits `milliseconds`, or less when a stop comes; whether one came.
bool WaitForStop(int milliseconds);

// The account: with TOVRIN_USER set, the watcher goes on as that account
// (its groups too), when it runs as root, or checks that it runs as that
// one. Returns what keeps it from doing so, as a paragraph; empty when it
// is done. Without TOVRIN_USER it changes nothing.
std::string TakeAccount(const std::string& user);
// Whether the watcher runs as root (never on Windows).
bool RunsAsRoot();

bool IsFile(const std::string& path);
bool IsDirectory(const std::string& path);
// The file's size and time of last writing, as text; empty when it cannot
// be read.
std::string FileState(const std::string& path);
// Whether two paths name the same file, as the host compares names.
bool SamePath(const std::string& one, const std::string& other);
// Makes `directory` the current one; false, with the system's reason.
bool EnterDirectory(const std::string& directory, std::string* reason);

// The program `named` on the command line (a path, or a name looked for
// on the PATH), or, when `named` is empty, tovrin beside this program;
// empty, with what is wrong in `*reason`, when there is none.
std::string FindTovrin(const std::string& named, std::string* reason);

// The file TOVRIN_WATCH_LOG names, opened for appending.
class LogFile {
 public:
  LogFile() = default;
  ~LogFile();
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  // False, with the system's reason, when it cannot be opened for
  // appending (made where it is missing).
  bool Open(const std::string& path, std::string* reason);
  bool is_open() const { return handle_ != -1; }
  // Appends `text` whole.
  void Append(std::string_view text);

 private:
  std::intptr_t handle_ = -1;
};

// The local date and time, "2026-12-20 08:27:03".
std::string Now();

// A run of tovrin.
struct ChildRun {
  bool started = false;
  std::string failure;  // why it did not start
  int status = 0;
  std::string screen;  // its standard output: the final screen as text
  std::string errors;  // its standard error
};

// Runs `program` without arguments in the current directory, its input
// from the null device, its standard output and standard error kept, and
// waits for its end. A stop that comes meanwhile is passed on to it.
ChildRun RunChild(const std::string& program);

}  // namespace tovrin::watch::host
