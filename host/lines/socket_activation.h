// The caller's socket handed over by socket activation: systemd (a socket unit with
// Accept=yes) or an inetd-style launcher speaking its protocol (systemd-socket-activate
// --accept) starts the door with the connection on descriptor 3 and LISTEN_FDS, LISTEN_PID
// naming it, so the line needs no descriptor number.
#pragma once

#include <string>

namespace host {

// The one connected stream socket of `count` handed over from descriptor `first` on, or -1
// with the reason in `error`: none (a negative count is an error number), more than one
// (each can be named by number), a listening socket (the socket unit wants Accept=yes), or
// not a stream socket.
int handed_socket(int first, int count, std::string& error);

// handed_socket on what this process was handed (sd_listen_fds). The first call takes the
// sockets and removes the variables from the environment, so that programs the door starts
// do not take them; later calls give the same answer.
int activated_socket(std::string& error);

}  // namespace host
