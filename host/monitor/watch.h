// zelquin --watch=PATH: the sysop's terminal attached to a door started with --monitor=PATH.
// Shows the door's local screen as the door sends it, through the terminal console's own
// drawing (a mirror PC whose screen holds the door's), and sends every key to the door as a
// local key: chat, the time keys, F9 and the rest work as at the door's own console.
// Ctrl-] detaches the watcher; the door and its caller carry on.
#pragma once

#include <cstdint>
#include <string>

namespace host {

// The key that detaches the watcher instead of going to the door (as telnet's escape).
inline constexpr uint8_t kWatchDetachAscii = 0x1D;  // Ctrl-]

// Runs the watcher. Returns 0 when the sysop detached or the door ended, 1 when the door
// refused the watcher, 2 when it cannot be reached or the terminal cannot be used (the
// reason on standard error).
int watch_main(const std::string& program, const std::string& path);

}  // namespace host
