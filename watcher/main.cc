// tovrin-watch: runs tovrin after every call (watcher.h).

#include "watcher/watch_host.h"
#include "watcher/watcher.h"

int main(int argc, char** argv) {
  return tovrin::watch::WatcherMain(tovrin::watch::host::CommandLine(argc, argv));
}
