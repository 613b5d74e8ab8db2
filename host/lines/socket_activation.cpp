// The caller's socket handed over by socket activation (LISTEN_FDS, LISTEN_PID).
#include "host/lines/socket_activation.h"

#include <sys/socket.h>
#include <systemd/sd-daemon.h>

#include <cstring>

namespace host {

int handed_socket(int first, int count, std::string& error) {
    if (count < 0) {
        error = std::string("cannot take the activated socket: ") + std::strerror(-count);
        return -1;
    }
    if (count == 0) {
        error =
            "no socket was handed over (LISTEN_FDS and LISTEN_PID do not name one for "
            "this process)";
        return -1;
    }
    if (count > 1) {
        error = std::to_string(count) + " sockets were handed over, descriptors " +
                std::to_string(first) + " to " + std::to_string(first + count - 1) +
                ": name one by its number";
        return -1;
    }
    const std::string name = "descriptor " + std::to_string(first);
    if (sd_is_socket(first, AF_UNSPEC, SOCK_STREAM, 1) > 0) {
        error = name + " is a listening socket: the socket unit wants Accept=yes";
        return -1;
    }
    if (sd_is_socket(first, AF_UNSPEC, SOCK_STREAM, 0) <= 0) {
        error = name + " is not a connected stream socket";
        return -1;
    }
    return first;
}

int activated_socket(std::string& error) {
    static const int count = sd_listen_fds(1);
    return handed_socket(SD_LISTEN_FDS_START, count, error);
}

}  // namespace host
