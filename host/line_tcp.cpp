#include "host/line_tcp.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/line.h"
#include "host/signals.h"

namespace host {

namespace {

std::string numeric_address(const sockaddr* address, socklen_t length) {
    char host[NI_MAXHOST] = "";
    char port[NI_MAXSERV] = "";
    if (getnameinfo(address, length, host, sizeof host, port, sizeof port,
                    NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
        return "?";
    }
    if (address->sa_family == AF_INET6) return "[" + std::string(host) + "]:" + port;
    return std::string(host) + ":" + port;
}

}  // namespace

int listen_for_caller(const std::string& host, const std::string& port, std::string& where,
                      std::string& error) {
    std::string name = host;
    if (name.size() >= 2 && name.front() == '[' && name.back() == ']') {
        name = name.substr(1, name.size() - 2);
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const bool any = name.empty() || name == "*";
    if (const int status = getaddrinfo(any ? nullptr : name.c_str(), port.c_str(), &hints, &found);
        status != 0) {
        error = "cannot resolve " + host + ": " + gai_strerror(status);
        return -1;
    }
    int listener = -1;
    for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
        const int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            error = std::string("cannot make a socket: ") + std::strerror(errno);
            continue;
        }
        const int on = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (bind(fd, a->ai_addr, a->ai_addrlen) != 0 || listen(fd, 1) != 0) {
            error = "cannot listen on " + numeric_address(a->ai_addr, a->ai_addrlen) + ": " +
                    std::strerror(errno);
            close(fd);
            continue;
        }
        listener = fd;
        break;
    }
    freeaddrinfo(found);
    if (listener < 0) return -1;
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    getsockname(listener, reinterpret_cast<sockaddr*>(&bound), &length);
    where = numeric_address(reinterpret_cast<sockaddr*>(&bound), length);
    return listener;
}

int accept_caller(int listener, std::string& error) {
    for (;;) {
        // Woken regularly, so that a hang-up or ending signal (the door does not run yet to
        // take it) ends the wait even when the system call would be restarted.
        if (line_hang_up_signalled() || ending_signal_pending()) {
            error = "hung up while waiting for a caller";
            return -1;
        }
        pollfd wait{listener, POLLIN, 0};
        const int ready = poll(&wait, 1, 200);
        if (ready < 0 && errno != EINTR) {
            error = std::string("cannot wait for a caller: ") + std::strerror(errno);
            return -1;
        }
        if (ready <= 0) continue;
        const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == ECONNABORTED) continue;
            error = std::string("cannot take the call: ") + std::strerror(errno);
            return -1;
        }
        const int on = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        return fd;
    }
}

}  // namespace host
