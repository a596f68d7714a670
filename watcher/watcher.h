#pragma once

// tovrin-watch, the same program on every host: the rules of watch_rules.h
// carried out with the check of the updater's library, run in this process
// (tovrin::CheckBoard), the host's change notifications (change_watch.h)
// and the host's other pieces (watch_host.h). Each run of tovrin is the real
// program, started in the configuration directory and waited for, so that a
// run behaves as it does from the shell: its signals and Ctrl-Break, its
// exit status, its run-time error stops, which end that run and never the
// watcher.

#include <string>
#include <vector>

namespace tovrin::watch {

// The whole program, for the arguments after its name; the exit status.
int WatcherMain(const std::vector<std::string>& arguments);

}  // namespace tovrin::watch
