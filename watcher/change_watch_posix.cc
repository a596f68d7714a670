// The change notifications on Linux: one inotify instance, one watch per
// directory that holds a watched file, and a poll on it together with the
// descriptor of the stop.

#include "watcher/change_watch.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <vector>

#include "watcher/watch_host.h"

namespace tovrin::watch {

namespace {

// Written (closed after writing, or modified), made, renamed into place,
// removed, renamed away; the directory itself gone.
constexpr std::uint32_t kEvents = IN_CLOSE_WRITE | IN_MODIFY | IN_CREATE | IN_MOVED_TO | IN_DELETE |
                                  IN_MOVED_FROM | IN_DELETE_SELF | IN_MOVE_SELF;

}  // namespace

struct ChangeWatch::Host {
  int fd = -1;
  struct File {
    int tag;
    std::string name;
  };
  // By watch descriptor: the directory's watched files.
  std::map<int, std::vector<File>> watches;
  std::map<std::string, int> by_directory;
};

ChangeWatch::ChangeWatch() : host_(std::make_unique<Host>()) {
  host_->fd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
}

ChangeWatch::~ChangeWatch() {
  if (host_->fd >= 0) ::close(host_->fd);
}

bool ChangeWatch::Add(int tag, const std::string& path, std::string* reason) {
  if (host_->fd < 0) {
    *reason = std::string("no inotify instance: ") + std::strerror(errno);
    return false;
  }
  const std::size_t slash = path.find_last_of('/');
  const std::string directory = slash == 0 ? "/" : path.substr(0, slash);
  const std::string name = path.substr(slash + 1);
  auto found = host_->by_directory.find(directory);
  if (found == host_->by_directory.end()) {
    const int wd = ::inotify_add_watch(host_->fd, directory.c_str(), kEvents | IN_ONLYDIR);
    if (wd < 0) {
      *reason = std::strerror(errno);
      return false;
    }
    found = host_->by_directory.emplace(directory, wd).first;
  }
  host_->watches[found->second].push_back({tag, name});
  return true;
}

void ChangeWatch::Clear() {
  for (const auto& [directory, wd] : host_->by_directory) ::inotify_rm_watch(host_->fd, wd);
  host_->by_directory.clear();
  host_->watches.clear();
}

ChangeWatch::Event ChangeWatch::Wait(std::chrono::milliseconds timeout) {
  Event event;
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + timeout;
  for (;;) {
    if (host::Stopping()) {
      event.kind = Event::kStop;
      return event;
    }
    pollfd waits[2] = {{host_->fd, POLLIN, 0}, {static_cast<int>(host::StopWaitable()), POLLIN, 0}};
    int milliseconds = -1;
    if (timeout.count() >= 0) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      milliseconds = left.count() > 0 ? int(left.count()) : 0;
    }
    const int ready = ::poll(waits, 2, milliseconds);
    if (ready < 0 && errno == EINTR) continue;  // the stop, seen above
    if (ready < 0) {
      event.kind = Event::kFailed;
      event.reason = std::strerror(errno);
      return event;
    }
    if (ready == 0) {
      event.kind = Event::kTimedOut;
      return event;
    }
    if (!(waits[0].revents & POLLIN)) continue;

    alignas(inotify_event) char buffer[16384];
    const ssize_t length = ::read(host_->fd, buffer, sizeof buffer);
    if (length < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (length <= 0) {
      event.kind = Event::kFailed;
      event.reason = length < 0 ? std::strerror(errno) : "the inotify instance ended";
      return event;
    }
    for (ssize_t at = 0; at < length;) {
      const auto* change = reinterpret_cast<const inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + change->len);
      if (change->mask & IN_Q_OVERFLOW) {
        // Changes were lost: any file may have changed.
        for (const auto& [wd, files] : host_->watches)
          for (const auto& file : files) event.tags |= 1u << file.tag;
        continue;
      }
      const auto files = host_->watches.find(change->wd);
      if (files == host_->watches.end()) continue;
      if (change->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) {
        // The directory went: its files with it.
        for (const auto& file : files->second) event.tags |= 1u << file.tag;
        continue;
      }
      if (change->len == 0) continue;
      const std::string name = change->name;
      for (const auto& file : files->second) {
        if (file.name == name) event.tags |= 1u << file.tag;
      }
    }
    if (event.tags != 0) {
      event.kind = Event::kChanged;
      return event;
    }
  }
}

}  // namespace tovrin::watch
