// The caller's socket handed over by socket activation: systemd (a socket unit with
// Accept=yes) or an inetd-style launcher speaking its protocol (systemd-socket-activate
// --accept) starts the door with the connection on descriptor 3 and LISTEN_FDS, LISTEN_PID
// naming it, so the line needs no descriptor number.
//
// The protocol is read here rather than through libsystemd, whose seven shared libraries
// would be loaded at every start of every door for these few lines. It is systemd's stable
// interface (sd_listen_fds(3)): LISTEN_PID is this process, LISTEN_FDS the count of
// descriptors from 3 on, LISTEN_FDNAMES their names (not used).
#pragma once

#include <sys/types.h>

#include <string>

namespace host {

// The first descriptor socket activation hands over (SD_LISTEN_FDS_START).
inline constexpr int kListenFdsStart = 3;

// The count of descriptors handed over to process `self` by the variables' values (null when
// unset), as sd_listen_fds reads them: 0 when LISTEN_PID or LISTEN_FDS is unset or LISTEN_PID
// names another process; -EINVAL when either is not a number or the count does not fit.
int listen_fds_count(const char* listen_pid, const char* listen_fds, pid_t self);

// The one connected stream socket of `count` handed over from descriptor `first` on, or -1
// with the reason in `error`: none (a negative count is an error number), more than one
// (each can be named by number), a listening socket (the socket unit wants Accept=yes), or
// not a stream socket.
int handed_socket(int first, int count, std::string& error);

// handed_socket on what this process was handed. The first call takes the sockets (marks them
// close-on-exec) and removes LISTEN_PID, LISTEN_FDS and LISTEN_FDNAMES from the environment,
// so that programs the door starts take neither; later calls give the same answer.
int activated_socket(std::string& error);

// Whether activated_socket marked fd close-on-exec: inherited, though it now has the flag.
bool marked_by_activation(int fd);

}  // namespace host
