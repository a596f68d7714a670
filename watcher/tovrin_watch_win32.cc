// tovrin-watch on Windows: runs tovrin after every call, by the rules of
// watch_rules.h, watching the caller log's directory with
// ReadDirectoryChangesW. What it says goes to standard error, and a report
// (a run that did not end well, a check that found a problem) also to the
// file TOVRIN_WATCH_LOG names, with the date, where tovrin's screen is
// appended too; without it the screen goes to NUL. Ctrl-C, Ctrl-Break and
// closing its console window end it with status 0.
//
// tovrin is the tovrin.exe beside tovrin-watch.exe unless the command line
// names another; it runs in the configuration directory with its input
// from NUL, in the watcher's console, with the watcher's environment.

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <chrono>
#include <cstdio>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "watcher/watch_rules.h"

namespace {

using tovrin::watch::CheckFindings;
using tovrin::watch::Start;
using tovrin::watch::Steps;

std::wstring Wide(std::string_view text) {
  if (text.empty()) return {};
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
  std::wstring wide(std::size_t(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), wide.data(), length);
  return wide;
}

std::string Narrow(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string text(std::size_t(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), text.data(), length, nullptr,
                      nullptr);
  return text;
}

std::string ErrorText(DWORD error) {
  wchar_t* text = nullptr;
  FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message = text != nullptr ? text : L"";
  LocalFree(text);
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' ||
                              message.back() == L' ' || message.back() == L'.')) {
    message.pop_back();
  }
  return message.empty() ? "error " + std::to_string(error) : Narrow(message);
}

// Writes all of `bytes`; a console gets them as UTF-16, for its code page
// need not be UTF-8.
void WriteOut(HANDLE handle, std::string_view bytes) {
  DWORD mode, written;
  if (GetConsoleMode(handle, &mode)) {
    const std::wstring wide = Wide(bytes);
    WriteConsoleW(handle, wide.data(), DWORD(wide.size()), &written, nullptr);
    return;
  }
  while (!bytes.empty() &&
         WriteFile(handle, bytes.data(), DWORD(bytes.size()), &written, nullptr) && written > 0) {
    bytes.remove_prefix(written);
  }
}

// The event that Ctrl-C, Ctrl-Break and the end of the console set.
HANDLE stop_event = nullptr;

BOOL WINAPI OnControlEvent(DWORD) {
  SetEvent(stop_event);
  return TRUE;
}

bool Stopping() { return WaitForSingleObject(stop_event, 0) == WAIT_OBJECT_0; }

// What the watcher says, on standard error.
void Say(std::string_view line) {
  WriteOut(GetStdHandle(STD_ERROR_HANDLE),
           std::string(tovrin::watch::kName) + ": " + std::string(line) + "\n");
}

[[noreturn]] void Fail(std::string_view line) {
  Say(line);
  ExitProcess(2);
}

// TOVRIN_WATCH_LOG, opened for appending and handed to tovrin as its
// standard output; NUL without it.
struct Output {
  HANDLE handle = INVALID_HANDLE_VALUE;
  bool is_log = false;
};
Output output;

void OpenOutput() {
  SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
  wchar_t path[MAX_PATH * 4];
  const DWORD length = GetEnvironmentVariableW(L"TOVRIN_WATCH_LOG", path, DWORD(std::size(path)));
  if (length > 0 && length < std::size(path)) {
    output.handle = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                &inherited, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (output.handle == INVALID_HANDLE_VALUE) {
      Fail("cannot open " + Narrow(path) + " (TOVRIN_WATCH_LOG): " + ErrorText(GetLastError()));
    }
    output.is_log = true;
  } else {
    output.handle = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                &inherited, OPEN_EXISTING, 0, nullptr);
  }
}

std::string Now() {
  SYSTEMTIME time;
  GetLocalTime(&time);
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", time.wYear, time.wMonth,
                time.wDay, time.wHour, time.wMinute, time.wSecond);
  return text;
}

// A report: each line to the log first, with the date, so that whoever
// reads it on standard error finds it there; then to standard error.
void Report(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    if (output.is_log) WriteOut(output.handle, tovrin::watch::LogLine(Now(), line) + "\n");
    Say(line);
  }
}

std::vector<std::string> Lines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
  }
  return lines;
}

std::wstring FullPath(const std::wstring& path) {
  const DWORD length = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (length == 0) return path;
  std::wstring full(length, L'\0');
  full.resize(GetFullPathNameW(path.c_str(), length, full.data(), nullptr));
  while (full.size() > 3 && (full.back() == L'\\' || full.back() == L'/')) full.pop_back();
  return full;
}

bool SamePath(const std::wstring& one, const std::wstring& other) {
  return CompareStringOrdinal(FullPath(one).c_str(), -1, FullPath(other).c_str(), -1, TRUE) ==
         CSTR_EQUAL;
}

DWORD AttributesOf(const std::wstring& path) { return GetFileAttributesW(path.c_str()); }

bool IsFile(const std::wstring& path) {
  const DWORD attributes = AttributesOf(path);
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsDirectory(const std::wstring& path) {
  const DWORD attributes = AttributesOf(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The log's size and time of last writing; empty when it cannot be read.
std::string LogState(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return {};
  const unsigned long long size = (ULONGLONG(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  const unsigned long long written =
      (ULONGLONG(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
  return std::to_string(size) + " " + std::to_string(written);
}

struct Run {
  bool started = false;
  DWORD status = 0;
  std::string captured;  // standard error, and standard output when not `screen`
  std::string error;     // why it did not start
};

// Runs `program` with `arguments` in `directory`, its input from NUL. With
// `screen` its standard output goes there; without, it is captured along
// with its standard error.
Run RunProgram(const std::wstring& program, const std::wstring& arguments,
               const std::wstring& directory, HANDLE screen) {
  Run run;
  SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
  HANDLE reader = nullptr, writer = nullptr;
  if (!CreatePipe(&reader, &writer, &inherited, 0)) {
    run.error = ErrorText(GetLastError());
    return run;
  }
  SetHandleInformation(reader, HANDLE_FLAG_INHERIT, 0);
  HANDLE input = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                             OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = screen != nullptr ? screen : writer;
  startup.hStdError = writer;
  std::wstring command_line = L"\"" + program + L"\"" + arguments;
  PROCESS_INFORMATION process = {};
  run.started = CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE, 0,
                               nullptr, directory.c_str(), &startup, &process) != 0;
  if (!run.started) run.error = ErrorText(GetLastError());
  CloseHandle(writer);  // the pipe ends when the program's copies close
  if (input != INVALID_HANDLE_VALUE) CloseHandle(input);
  if (run.started) {
    char bytes[4096];
    DWORD read = 0;
    while (ReadFile(reader, bytes, sizeof bytes, &read, nullptr) && read > 0) {
      run.captured.append(bytes, read);
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    GetExitCodeProcess(process.hProcess, &run.status);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
  }
  CloseHandle(reader);
  return run;
}

class Watcher {
 public:
  Watcher(std::wstring config_dir, std::wstring tovrin)
      : config_dir_(std::move(config_dir)), tovrin_(std::move(tovrin)) {}

  CheckFindings Check() {
    const Run run = RunProgram(tovrin_, L" --check", config_dir_, nullptr);
    if (!run.started) Fail("cannot start " + Narrow(tovrin_) + ": " + run.error);
    return tovrin::watch::ReadCheck(run.captured);
  }

  // Runs tovrin; false, with a report, when it did not end well.
  bool RunTovrin() {
    const Run run = RunProgram(tovrin_, L"", config_dir_, output.handle);
    if (Stopping()) return true;  // the Ctrl-C that stops the watcher broke tovrin off too
    if (!run.started) {
      Report({"cannot start " + Narrow(tovrin_) + ": " + run.error});
      return false;
    }
    if (run.status == 0 && run.captured.empty()) return true;
    std::vector<std::string> lines = {
        tovrin::watch::RunFailedMessage(int(run.status), Narrow(config_dir_))};
    for (std::string& line : Lines(run.captured)) lines.push_back(std::move(line));
    Report(lines);
    return false;
  }

  // The step after the log changed.
  void Step(const std::wstring& caller_log) {
    const CheckFindings check = Check();
    if (Stopping()) return;
    switch (steps_.Step(check, LogState(caller_log))) {
      case Steps::Action::kNothing:
        break;
      case Steps::Action::kSayInProgress:
        Say(tovrin::watch::InProgressMessage());
        break;
      case Steps::Action::kReportProblems:
        Report(check.problems);
        break;
      case Steps::Action::kRunTovrin:
        RunTovrin();
        break;
    }
  }

 private:
  std::wstring config_dir_;
  std::wstring tovrin_;
  Steps steps_;
};

// The caller log's directory, watched for the changes of its files.
class DirectoryWatch {
 public:
  DirectoryWatch(const std::wstring& directory, const std::wstring& name) : name_(name) {
    handle_ =
        CreateFileW(directory.c_str(), FILE_LIST_DIRECTORY,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
    overlapped_.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (handle_ == INVALID_HANDLE_VALUE) {
      Fail("cannot watch " + Narrow(directory) + ": " + ErrorText(GetLastError()));
    }
    wchar_t short_name[MAX_PATH];
    const std::wstring log = directory + L"\\" + name;
    const DWORD length = GetShortPathNameW(log.c_str(), short_name, MAX_PATH);
    if (length > 0 && length < MAX_PATH) {
      std::wstring path(short_name, length);
      short_name_ = path.substr(path.find_last_of(L"\\/") + 1);
    }
    if (!Ask()) Fail("cannot watch " + Narrow(directory) + ": " + ErrorText(GetLastError()));
  }

  enum class Event { kStop, kLog, kOther, kGone };

  // The next change, or the stop, within `milliseconds` (INFINITE to wait
  // for ever); kOther also when the time ran out.
  Event Next(DWORD milliseconds, bool* timed_out = nullptr) {
    HANDLE events[] = {stop_event, overlapped_.hEvent};
    const DWORD woken = WaitForMultipleObjects(2, events, FALSE, milliseconds);
    if (timed_out != nullptr) *timed_out = woken == WAIT_TIMEOUT;
    if (woken == WAIT_OBJECT_0) return Event::kStop;
    if (woken == WAIT_TIMEOUT) return Event::kOther;
    DWORD bytes = 0;
    if (woken != WAIT_OBJECT_0 + 1 || !GetOverlappedResult(handle_, &overlapped_, &bytes, FALSE)) {
      error_ = GetLastError();
      return Event::kGone;
    }
    // No bytes: more changes than the buffer held, the log's among them
    // for all the watcher knows.
    bool log = bytes == 0;
    for (DWORD at = 0; bytes > 0;) {
      const auto* change = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(buffer_ + at);
      const std::wstring name(change->FileName, change->FileNameLength / sizeof(wchar_t));
      const bool written = change->Action == FILE_ACTION_ADDED ||
                           change->Action == FILE_ACTION_MODIFIED ||
                           change->Action == FILE_ACTION_RENAMED_NEW_NAME;
      if (written && (Same(name, name_) || (!short_name_.empty() && Same(name, short_name_)))) {
        log = true;
      }
      if (change->NextEntryOffset == 0) break;
      at += change->NextEntryOffset;
    }
    if (!Ask()) {
      error_ = GetLastError();
      return Event::kGone;
    }
    return log ? Event::kLog : Event::kOther;
  }

  DWORD error() const { return error_; }

 private:
  static bool Same(const std::wstring& one, const std::wstring& other) {
    return CompareStringOrdinal(one.c_str(), int(one.size()), other.c_str(), int(other.size()),
                                TRUE) == CSTR_EQUAL;
  }

  bool Ask() {
    ResetEvent(overlapped_.hEvent);
    return ReadDirectoryChangesW(handle_, buffer_, sizeof buffer_, FALSE,
                                 FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_SIZE |
                                     FILE_NOTIFY_CHANGE_LAST_WRITE,
                                 nullptr, &overlapped_, nullptr) != 0;
  }

  std::wstring name_, short_name_;
  HANDLE handle_ = INVALID_HANDLE_VALUE;
  OVERLAPPED overlapped_ = {};
  alignas(DWORD) BYTE buffer_[16384];
  DWORD error_ = 0;
};

// The tovrin the command line names, or the one beside the watcher.
std::wstring FindTovrin(const std::string& named) {
  if (named.empty()) {
    wchar_t own[MAX_PATH * 4];
    const DWORD length = GetModuleFileNameW(nullptr, own, DWORD(std::size(own)));
    std::wstring path(own, length);
    path = path.substr(0, path.find_last_of(L"\\/") + 1) + L"tovrin.exe";
    if (!IsFile(path)) Fail("no tovrin.exe beside tovrin-watch.exe (" + Narrow(path) + ")");
    return path;
  }
  const std::wstring path = Wide(named);
  if (path.find_first_of(L"\\/:") != std::wstring::npos) {
    if (!IsFile(path)) Fail(named + " is not an executable");
    return FullPath(path);
  }
  wchar_t found[MAX_PATH * 4];
  const DWORD length =
      SearchPathW(nullptr, path.c_str(), L".exe", DWORD(std::size(found)), found, nullptr);
  if (length == 0 || length >= std::size(found)) Fail(named + " not found on the PATH");
  return std::wstring(found, length);
}

int Watch(const tovrin::watch::Arguments& arguments) {
  const std::wstring config_dir = FullPath(Wide(arguments.config_dir));
  if (!IsFile(config_dir + L"\\TOVRIN.CFG")) Fail("no TOVRIN.CFG in " + arguments.config_dir);
  const std::wstring tovrin = FindTovrin(arguments.tovrin);
  OpenOutput();
  const std::string shown_dir = Narrow(config_dir);

  Watcher watcher(config_dir, tovrin);
  const CheckFindings check = watcher.Check();
  if (Stopping()) return 0;  // the check was broken off with the watcher
  const Start start = tovrin::watch::StartFor(check, arguments.once);
  if (start == Start::kNoResult) {
    std::vector<std::string> lines = {tovrin::watch::NoResultMessage(shown_dir)};
    lines.insert(lines.end(), check.lines.begin(), check.lines.end());
    Report(lines);
    return 2;
  }
  const std::string& found = check.caller_log_path;
  if (!arguments.caller_log.empty() && !found.empty() &&
      !SamePath(Wide(arguments.caller_log), Wide(found))) {
    Fail(arguments.caller_log + " is not the caller log of " + shown_dir +
         "\\TOVRIN.CFG, whose line 2 names " + found);
  }
  if (start == Start::kProblems) {
    std::vector<std::string> lines = {tovrin::watch::ProblemsMessage(shown_dir)};
    lines.insert(lines.end(), check.lines.begin(), check.lines.end());
    Report(lines);
    return 2;
  }
  if (start == Start::kQuiet) return 0;
  if (start == Start::kRunOnce) return watcher.RunTovrin() ? 0 : 1;

  const std::string& log_text = found.empty() ? arguments.caller_log : found;
  if (log_text.empty()) Fail("tovrin --check in " + shown_dir + " names no caller log path");
  const std::wstring caller_log = FullPath(Wide(log_text));
  const std::size_t slash = caller_log.find_last_of(L"\\/");
  const std::wstring log_dir = slash == std::wstring::npos ? L"." : caller_log.substr(0, slash);
  const std::wstring log_name = caller_log.substr(slash + 1);
  if (!IsDirectory(log_dir)) Fail("no directory " + Narrow(log_dir) + " for the caller log");

  // The directory is watched rather than the file, so that the watch
  // outlives a log that is replaced or created later.
  DirectoryWatch watch(log_dir, log_name);
  Say(tovrin::watch::WatchingMessage(Narrow(caller_log), shown_dir));
  watcher.Step(caller_log);
  using Clock = std::chrono::steady_clock;
  while (!Stopping()) {
    DirectoryWatch::Event event = watch.Next(INFINITE);
    if (event == DirectoryWatch::Event::kOther) continue;
    if (event == DirectoryWatch::Event::kLog) {
      // The host writes a call's entry record by record: one step once the
      // directory has been quiet for a second.
      const Clock::time_point first = Clock::now();
      Clock::time_point last = first;
      for (;;) {
        const auto left = tovrin::watch::QuietTimeLeft(first, last, Clock::now());
        if (left.count() == 0) break;
        bool timed_out = false;
        event = watch.Next(DWORD(left.count()), &timed_out);
        if (event != DirectoryWatch::Event::kLog && event != DirectoryWatch::Event::kOther) break;
        if (!timed_out) last = Clock::now();
      }
      if (event != DirectoryWatch::Event::kStop && event != DirectoryWatch::Event::kGone) {
        watcher.Step(caller_log);
        continue;
      }
    }
    if (event == DirectoryWatch::Event::kStop) break;
    Say("the watch of " + Narrow(log_dir) + " ended: " + ErrorText(watch.error()));
    return 1;
  }
  return 0;
}

}  // namespace

int main() {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> arguments;
  for (int i = 1; wide != nullptr && i < count; ++i) arguments.push_back(Narrow(wide[i]));
  const tovrin::watch::Arguments parsed = tovrin::watch::ParseArguments(arguments);
  if (parsed.help) {
    WriteOut(GetStdHandle(STD_OUTPUT_HANDLE), std::string(tovrin::watch::kUsage) + "\n");
    return 0;
  }
  if (!parsed.valid) Fail(tovrin::watch::kUsage);
  stop_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(OnControlEvent, TRUE);
  return Watch(parsed);
}
