// The change notifications on Windows: one ReadDirectoryChangesW under way
// (overlapped) on each directory that holds a watched file, waited on
// together with the event of the stop. Names are compared as Windows
// compares them, in any case, and by their short (8.3) names too, which a
// DOS program may write a file under.

#include "watcher/change_watch.h"

#include <windows.h>

#include <map>
#include <vector>

#include "runtime/file_host_win32.h"
#include "watcher/watch_host.h"

namespace tovrin::watch {

namespace {

bool SameName(const std::wstring& one, const std::wstring& other) {
  return CompareStringOrdinal(one.c_str(), int(one.size()), other.c_str(), int(other.size()),
                              TRUE) == CSTR_EQUAL;
}

std::wstring WithoutTrailingSlash(std::wstring path) {
  while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
  return path;
}

}  // namespace

struct ChangeWatch::Host {
  struct File {
    int tag;
    std::wstring name, short_name;
  };
  struct Directory {
    std::wstring path;
    HANDLE handle = INVALID_HANDLE_VALUE;
    OVERLAPPED overlapped = {};
    alignas(DWORD) BYTE buffer[16384];
    std::vector<File> files;

    bool Ask() {
      ResetEvent(overlapped.hEvent);
      return ReadDirectoryChangesW(handle, buffer, sizeof buffer, FALSE,
                                   FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_SIZE |
                                       FILE_NOTIFY_CHANGE_LAST_WRITE,
                                   nullptr, &overlapped, nullptr) != 0;
    }
    ~Directory() {
      if (handle != INVALID_HANDLE_VALUE) {
        CancelIoEx(handle, &overlapped);
        DWORD bytes;
        GetOverlappedResult(handle, &overlapped, &bytes, TRUE);
        CloseHandle(handle);
      }
      if (overlapped.hEvent != nullptr) CloseHandle(overlapped.hEvent);
    }
  };
  std::vector<std::unique_ptr<Directory>> directories;
};

ChangeWatch::ChangeWatch() : host_(std::make_unique<Host>()) {}

ChangeWatch::~ChangeWatch() = default;

bool ChangeWatch::Add(int tag, const std::string& path, std::string* reason) {
  const std::wstring wide = file_host::WidePath(path);
  const std::size_t slash = wide.find_last_of(L"\\/");
  const std::wstring directory =
      WithoutTrailingSlash(slash == std::wstring::npos ? L"." : wide.substr(0, slash + 1));
  Host::File file{tag, wide.substr(slash + 1), {}};
  wchar_t short_path[MAX_PATH];
  const DWORD length = GetShortPathNameW(wide.c_str(), short_path, MAX_PATH);
  if (length > 0 && length < MAX_PATH) {
    const std::wstring shortened(short_path, length);
    file.short_name = shortened.substr(shortened.find_last_of(L"\\/") + 1);
  }
  for (auto& known : host_->directories) {
    if (SameName(known->path, directory)) {
      known->files.push_back(file);
      return true;
    }
  }
  auto added = std::make_unique<Host::Directory>();
  added->path = directory;
  added->handle =
      CreateFileW(directory.c_str(), FILE_LIST_DIRECTORY,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
  added->overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (added->handle == INVALID_HANDLE_VALUE || added->overlapped.hEvent == nullptr ||
      !added->Ask()) {
    *reason = file_host::SystemMessage(GetLastError());
    return false;
  }
  added->files.push_back(file);
  host_->directories.push_back(std::move(added));
  return true;
}

void ChangeWatch::Clear() { host_->directories.clear(); }

ChangeWatch::Event ChangeWatch::Wait(std::chrono::milliseconds timeout) {
  Event event;
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + timeout;
  for (;;) {
    if (host::Stopping()) {
      event.kind = Event::kStop;
      return event;
    }
    std::vector<HANDLE> waits = {reinterpret_cast<HANDLE>(host::StopWaitable())};
    for (auto& directory : host_->directories) waits.push_back(directory->overlapped.hEvent);
    DWORD milliseconds = INFINITE;
    if (timeout.count() >= 0) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      milliseconds = left.count() > 0 ? DWORD(left.count()) : 0;
    }
    const DWORD woken =
        WaitForMultipleObjects(DWORD(waits.size()), waits.data(), FALSE, milliseconds);
    if (woken == WAIT_TIMEOUT) {
      event.kind = Event::kTimedOut;
      return event;
    }
    if (woken == WAIT_OBJECT_0) continue;  // the stop, seen above
    if (woken < WAIT_OBJECT_0 + 1 || woken >= WAIT_OBJECT_0 + waits.size()) {
      event.kind = Event::kFailed;
      event.reason = file_host::SystemMessage(GetLastError());
      return event;
    }
    Host::Directory& directory = *host_->directories[woken - WAIT_OBJECT_0 - 1];
    DWORD bytes = 0;
    if (!GetOverlappedResult(directory.handle, &directory.overlapped, &bytes, FALSE)) {
      event.kind = Event::kFailed;
      event.reason = file_host::SystemMessage(GetLastError());
      return event;
    }
    // No bytes: more changes than the buffer held, the files' among them
    // for all the watcher knows.
    if (bytes == 0) {
      for (const Host::File& file : directory.files) event.tags |= 1u << file.tag;
    }
    for (DWORD at = 0; bytes > 0;) {
      const auto* change = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(directory.buffer + at);
      const std::wstring name(change->FileName, change->FileNameLength / sizeof(wchar_t));
      for (const Host::File& file : directory.files) {
        if (SameName(name, file.name) ||
            (!file.short_name.empty() && SameName(name, file.short_name))) {
          event.tags |= 1u << file.tag;
        }
      }
      if (change->NextEntryOffset == 0) break;
      at += change->NextEntryOffset;
    }
    if (!directory.Ask()) {
      event.kind = Event::kFailed;
      event.reason = file_host::SystemMessage(GetLastError());
      return event;
    }
    if (event.tags != 0) {
      event.kind = Event::kChanged;
      return event;
    }
  }
}

}  // namespace tovrin::watch
