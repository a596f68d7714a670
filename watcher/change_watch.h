#pragma once

// The change notifications of the host, the one piece of tovrin-watch that
// each host does its own way: inotify on Linux (change_watch_posix.cc),
// ReadDirectoryChangesW on Windows (change_watch_win32.cc). Each watched
// file is watched through its directory, so that the watch outlives a file
// that is replaced by a rename, removed or made later.

#include <chrono>
#include <memory>
#include <string>

namespace tovrin::watch {

class ChangeWatch {
 public:
  ChangeWatch();
  ~ChangeWatch();
  ChangeWatch(const ChangeWatch&) = delete;
  ChangeWatch& operator=(const ChangeWatch&) = delete;

  // Watches the file at `path` (absolute) for being written, made, renamed
  // into place or removed; its changes carry `tag` (0 to 31). False, with
  // the system's reason, when its directory cannot be watched.
  bool Add(int tag, const std::string& path, std::string* reason);
  // Stops watching every file.
  void Clear();

  struct Event {
    enum Kind { kChanged, kTimedOut, kStop, kFailed } kind = kTimedOut;
    unsigned tags = 0;   // kChanged: 1 << tag for each watched file that changed
    std::string reason;  // kFailed: why the watch ended
  };

  // The next changes of watched files, or the stop (host::Stopping), or
  // the end of `timeout` (negative: none). Changes of other files in the
  // directories are passed over. A host that lost changes (its buffer ran
  // over) reports every file changed.
  Event Wait(std::chrono::milliseconds timeout);

 private:
  struct Host;
  std::unique_ptr<Host> host_;
};

}  // namespace tovrin::watch
