// tovrin-watch's host on Windows: the console's control events as the stop,
// the wide-character calls for every path (each path turned into UTF-16 by
// the file layer's own WidePath, in the process's code page, which the
// manifest makes UTF-8), and tovrin started by CreateProcessW in the
// watcher's console, so that Ctrl-C and Ctrl-Break reach it as they reach
// the watcher. Windows has no root to refuse: TOVRIN_USER is Linux's.

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <cstdio>
#include <iterator>

#include "runtime/file_failure.h"
#include "runtime/file_host_win32.h"
#include "watcher/watch_host.h"

namespace tovrin::watch::host {

namespace {

using file_host::NarrowPath;
using file_host::SystemMessage;
using file_host::WidePath;

// The one piece of state behind Stopping, StopWaitable and WaitForStop. It is null until
// CatchStops makes the event, and a wait on null fails, which Stopping reports as no stop.
HANDLE stop_event = nullptr;

// The system calls this on a thread of its own, so it only signals the event. TRUE marks Ctrl-C or
// Ctrl-Break as handled; otherwise the default handler would end the process at once.
BOOL WINAPI OnControlEvent(DWORD) {
  SetEvent(stop_event);
  return TRUE;
}

// Writes all of `bytes`; a console gets them as UTF-16, for its own code
// page need not be the process's.
bool WriteTo(HANDLE handle, std::string_view bytes) {
  DWORD mode, written;
  // GetConsoleMode succeeds only for a console, which makes it the test for one; files and pipes
  // go on to the loop and get the bytes unchanged.
  if (GetConsoleMode(handle, &mode)) {
    const std::wstring wide = WidePath(std::string(bytes));
    return WriteConsoleW(handle, wide.data(), DWORD(wide.size()), &written, nullptr) != 0;
  }
  while (!bytes.empty()) {
    // A write may take only part of the bytes, and the loop goes on with the remainder. A write
    // that takes none counts as failure, or the loop might never end.
    if (!WriteFile(handle, bytes.data(), DWORD(bytes.size()), &written, nullptr) || written == 0) {
      return false;
    }
    bytes.remove_prefix(written);
  }
  return true;
}

DWORD AttributesOf(const std::string& path) { return GetFileAttributesW(WidePath(path).c_str()); }

std::wstring FullPath(const std::wstring& path) {
  const DWORD length = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (length == 0) return path;
  std::wstring full(length, L'\0');
  // The first call counts the terminating null, the second does not, so this cuts it off: for
  // C:\boards they return 10 and 9. The limit of 3 in the loop below keeps the separator of a
  // drive's root, C:\.
  full.resize(GetFullPathNameW(path.c_str(), length, full.data(), nullptr));
  while (full.size() > 3 && (full.back() == L'\\' || full.back() == L'/')) full.pop_back();
  return full;
}

// What ReadAll needs, in one object because a thread's start routine takes a single pointer. It
// owns neither member; both must outlast the reading.
struct Reader {
  HANDLE pipe;
  std::string* kept;
};

// Has the signature of a thread's start routine, but RunChild also calls it directly. It returns
// once the read fails, as it does when the last write end of the pipe has closed.
DWORD WINAPI ReadAll(void* argument) {
  const Reader& reader = *static_cast<Reader*>(argument);
  char bytes[4096];
  DWORD read = 0;
  while (ReadFile(reader.pipe, bytes, sizeof bytes, &read, nullptr) && read > 0) {
    reader.kept->append(bytes, read);
  }
  return 0;
}

}  // namespace

std::vector<std::string> CommandLine(int, char**) {
  int count = 0;
  // Splits the system's own UTF-16 command line instead of using argv. The result is a single
  // block, which one LocalFree releases; element 0 is the program and is skipped.
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> arguments;
  for (int i = 1; wide != nullptr && i < count; ++i) arguments.push_back(NarrowPath(wide[i]));
  LocalFree(wide);
  return arguments;
}

bool WriteOut(std::string_view text) { return WriteTo(GetStdHandle(STD_OUTPUT_HANDLE), text); }
void WriteError(std::string_view text) { WriteTo(GetStdHandle(STD_ERROR_HANDLE), text); }

std::string Environment(const char* name) {
  const std::wstring wide_name = WidePath(name);
  // The size asked for includes the terminating null: "abc" gives 4, a variable set to nothing
  // gives 1, and 0 means there is none. The second call returns the length without the null.
  const DWORD size = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
  if (size == 0) return {};
  std::wstring value(size, L'\0');
  value.resize(GetEnvironmentVariableW(wide_name.c_str(), value.data(), size));
  return NarrowPath(value);
}

void CatchStops() {
  // Manual reset, initially unsignaled: once set it stays set, so every later wait sees the stop.
  // It is made before the handler is registered, since the handler uses it.
  stop_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(OnControlEvent, TRUE);
}

// A timeout of zero asks for the event's state without waiting.
bool Stopping() { return WaitForSingleObject(stop_event, 0) == WAIT_OBJECT_0; }

std::intptr_t StopWaitable() { return reinterpret_cast<std::intptr_t>(stop_event); }

bool WaitForStop(int milliseconds) {
  return WaitForSingleObject(stop_event, static_cast<DWORD>(milliseconds)) == WAIT_OBJECT_0;
}

std::string TakeAccount(const std::string&) { return {}; }

bool RunsAsRoot() { return false; }

bool IsFile(const std::string& path) {
  const DWORD attributes = AttributesOf(path);
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsDirectory(const std::string& path) {
  const DWORD attributes = AttributesOf(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::string FileState(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(WidePath(path).c_str(), GetFileExInfoStandard, &data)) return {};
  // The high half is widened before the shift, as shifting a 32-bit value by 32 is undefined. High
  // 1 and low 5 give 4294967301.
  const unsigned long long size = (ULONGLONG(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  const unsigned long long written =
      (ULONGLONG(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
  return std::to_string(size) + " " + std::to_string(written);
}

bool SamePath(const std::string& one, const std::string& other) {
  return CompareStringOrdinal(FullPath(WidePath(one)).c_str(), -1,
                              FullPath(WidePath(other)).c_str(), -1, TRUE) == CSTR_EQUAL;
}

bool EnterDirectory(const std::string& directory, std::string* reason) {
  if (SetCurrentDirectoryW(WidePath(directory).c_str())) return true;
  *reason = SystemMessage(GetLastError());
  return false;
}

std::string FindTovrin(const std::string& named, std::string* reason) {
  if (named.empty()) {
    wchar_t own[MAX_PATH * 4];
    const DWORD length = GetModuleFileNameW(nullptr, own, DWORD(std::size(own)));
    std::wstring path(own, length);
    path = path.substr(0, path.find_last_of(L"\\/") + 1) + L"tovrin.exe";
    if (IsFile(NarrowPath(path))) return NarrowPath(path);
    *reason = "no tovrin.exe beside tovrin-watch.exe (" + NarrowPath(path) + ")";
    return {};
  }
  const std::wstring path = WidePath(named);
  // The colon is there for names such as C:tovrin.exe, which give a drive but no separator.
  if (path.find_first_of(L"\\/:") != std::wstring::npos) {
    if (IsFile(named)) return NarrowPath(FullPath(path));
    *reason = named + " is not an executable";
    return {};
  }
  wchar_t found[MAX_PATH * 4];
  // The extension is added only to a name without one. With a null path the system's own search
  // order applies, which takes in more than the PATH.
  const DWORD length =
      SearchPathW(nullptr, path.c_str(), L".exe", DWORD(std::size(found)), found, nullptr);
  // When the buffer is too small the call returns the size it needs, so a length that reaches the
  // buffer's size means that `found` holds no usable path.
  if (length == 0 || length >= std::size(found)) {
    *reason = named + " not found on the PATH";
    return {};
  }
  return NarrowPath(std::wstring(found, length));
}

LogFile::~LogFile() {
  if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

bool LogFile::Open(const std::string& path, std::string* reason) {
  // Append access without general write access makes each write land at the end of the file. The
  // sharing lets others read and write the log meanwhile, but not delete or rename it.
  const HANDLE handle =
      CreateFileW(WidePath(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    *reason = SystemMessage(GetLastError());
    return false;
  }
  // Turns away consoles, pipes and devices such as NUL, which CreateFileW opens just as readily.
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    *reason = "not a file";
    CloseHandle(handle);
    return false;
  }
  handle_ = reinterpret_cast<std::intptr_t>(handle);
  return true;
}

void LogFile::Append(std::string_view text) {
  if (handle_ != -1) WriteTo(reinterpret_cast<HANDLE>(handle_), text);
}

std::string Now() {
  SYSTEMTIME time;
  GetLocalTime(&time);
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", time.wYear, time.wMonth,
                time.wDay, time.wHour, time.wMinute, time.wSecond);
  return text;
}

// Starts the program with its output on two pipes, drains both at once, then waits for the process
// and takes its exit code. The stop event is not consulted here, so the call lasts as long as the
// child does.
ChildRun RunChild(const std::string& program) {
  ChildRun run;
  SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
  HANDLE out_read = nullptr, out_write = nullptr, err_read = nullptr, err_write = nullptr;
  if (!CreatePipe(&out_read, &out_write, &inherited, 0)) {
    run.failure = SystemMessage(GetLastError());
    return run;
  }
  if (!CreatePipe(&err_read, &err_write, &inherited, 0)) {
    run.failure = SystemMessage(GetLastError());
    CloseHandle(out_read);
    CloseHandle(out_write);
    return run;
  }
  // The pipes were made inheritable at both ends; the read ends are the watcher's alone and are
  // taken out of inheritance.
  SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(err_read, HANDLE_FLAG_INHERIT, 0);
  HANDLE input = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                             OPEN_EXISTING, 0, nullptr);

  // Only these three handles go to tovrin.
  HANDLE handed[] = {input, out_write, err_write};
  SIZE_T size = 0;
  // This call is expected to fail: it only reports the size the list needs.
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<char> list_bytes(size);
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_bytes.data());
  // The list keeps a pointer to `handed`, so the array must live until the list is deleted. If the
  // list cannot be built, the run still starts, with ordinary inheritance.
  const bool listed = InitializeProcThreadAttributeList(list, 1, 0, &size) &&
                      UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handed,
                                                sizeof handed, nullptr, nullptr);
  STARTUPINFOEXW startup = {};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = input;
  startup.StartupInfo.hStdOutput = out_write;
  startup.StartupInfo.hStdError = err_write;
  if (listed) startup.lpAttributeList = list;
  const std::wstring wide_program = WidePath(program);
  // The quotes keep a path with spaces together as one argument. CreateProcessW may write into the
  // command line, hence a string of its own.
  std::wstring command_line = L"\"" + wide_program + L"\"";
  PROCESS_INFORMATION process = {};
  run.started = CreateProcessW(wide_program.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                               listed ? EXTENDED_STARTUPINFO_PRESENT : 0, nullptr, nullptr,
                               &startup.StartupInfo, &process) != 0;
  // The error is read before the clean-up calls, which could replace it.
  if (!run.started) run.failure = SystemMessage(GetLastError());
  if (listed) DeleteProcThreadAttributeList(list);
  // The pipes end when tovrin's copies close.
  CloseHandle(out_write);
  // The watcher's own write ends have to go before the reading starts; while one stayed open,
  // ReadAll would never see the end.
  CloseHandle(err_write);
  if (input != INVALID_HANDLE_VALUE) CloseHandle(input);
  if (run.started) {
    Reader errors{err_read, &run.errors};
    // Standard error gets its own thread so that neither pipe fills up and blocks tovrin while the
    // other is read. Without a thread, the streams are read one after the other.
    HANDLE thread = CreateThread(nullptr, 0, ReadAll, &errors, 0, nullptr);
    Reader screen{out_read, &run.screen};
    ReadAll(&screen);
    if (thread != nullptr) {
      WaitForSingleObject(thread, INFINITE);
      CloseHandle(thread);
    } else {
      ReadAll(&errors);
    }
    // Ctrl-C and Ctrl-Break reach tovrin on the console they share.
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    // An exit code above 2147483647 turns negative: 0xC0000005 becomes -1073741819.
    run.status = int(status);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
  }
  CloseHandle(out_read);
  CloseHandle(err_read);
  return run;
}

}  // namespace tovrin::watch::host
