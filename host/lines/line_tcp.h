// The network side of the lines: listening for the one caller of a tcp: or telnet: line,
// and connecting to the host that listens for its door (connect:, telnet-connect:).
#pragma once

#include <chrono>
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

// How long a line's name lookup, and its connect to each of the name's addresses, may take.
inline constexpr std::chrono::seconds kLineWait{30};

// Connects to HOST:PORT (an IPv6 address may be in brackets), trying each of its addresses in
// turn for `timeout` each, and returns the connection (TCP_NODELAY set). -1 with a reason
// when the name has no address (or no answer within kLineWait), no address takes the call, or
// the hang-up or an ending signal comes first: the lookup and the connect both end at once
// then.
int connect_to_listener(const std::string& host, const std::string& port, std::string& error,
                        std::chrono::milliseconds timeout = kLineWait);

}  // namespace host
