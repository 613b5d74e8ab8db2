// The network side of the lines: listening for the one caller of a tcp: or telnet: line,
// and connecting to the host that listens for its door (connect:, telnet-connect:).
#pragma once

#include <string>

namespace host {

// A listening socket on HOST:PORT (HOST empty or "*": every address; an IPv6 address may be
// in brackets), with SO_REUSEADDR so a door restarted at once can listen again. -1 with a
// reason in `error` when it cannot listen. `where` receives the address actually bound
// (numeric, with the port the system chose for port 0).
int listen_for_caller(const std::string& host, const std::string& port, std::string& where,
                      std::string& error);

// Waits for the first caller and returns its connection (TCP_NODELAY set: the line batches
// output itself). -1 with a reason when the wait ends without a caller (the hang-up signal).
int accept_caller(int listener, std::string& error);

// Connects to HOST:PORT (an IPv6 address may be in brackets), trying each of its addresses in
// turn, and returns the connection (TCP_NODELAY set). -1 with a reason when no address takes
// the call, or the hang-up or an ending signal comes first.
int connect_to_listener(const std::string& host, const std::string& port, std::string& error);

}  // namespace host
