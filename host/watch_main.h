// zelquin --watch=PATH: the sysop's terminal attached to a door started with --monitor=PATH.
// Shows the door's local screen on the terminal console as the door sends it, and sends every
// key to the door as a local key (host/monitor/watch.h). Ctrl-] detaches the watcher.
#pragma once

#include <string>

namespace host {

// Runs the watcher. Returns 0 when the sysop detached or the door ended, 1 when the door
// refused the watcher, 2 when it cannot be reached or the terminal cannot be used (the
// reason on standard error).
int watch_main(const std::string& program, const std::string& path);

}  // namespace host
