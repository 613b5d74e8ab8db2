// A new pseudo-terminal for a pty line: the caller's terminal program opens its path.
#pragma once

#include <string>

namespace host {

// Opens a pseudo-terminal in raw mode and returns its master (-1 with a reason in `error`);
// `path` is the terminal the caller opens.
int open_pty(std::string& path, std::string& error);

// Whether the terminal side of the pseudo-terminal is open now. The side starts closed, and
// the master reports a hang-up while no one has it open.
bool pty_peer_open(int master);

// Waits until the caller opens the terminal side. False with a reason when the wait ends
// without a caller (the hang-up signal).
bool wait_for_pty_peer(int master, std::string& error);

}  // namespace host
