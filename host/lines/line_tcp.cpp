// The network side of the lines: listening for the one caller, connecting to a listening host.
#include "host/lines/line_tcp.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <chrono>
#include <memory>

#include "host/lines/line.h"
#include "host/signal_state.h"
#include "host/system_locale.h"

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

std::string unbracketed(const std::string& host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        return host.substr(1, host.size() - 2);
    return host;
}

std::string duration_text(std::chrono::milliseconds wait) {
    if (wait.count() % 1000 == 0) return std::to_string(wait.count() / 1000) + " s";
    return std::to_string(wait.count()) + " ms";
}

// Whether the wait before the door runs must end: nothing else takes these signals yet.
bool wait_cut_short() {
    return line_hang_up_signalled() || ending_signal_pending();
}

// One lookup in the resolver's own thread (getaddrinfo_a): what that thread reads and writes,
// kept together so that a lookup given up on can be left to it.
struct Lookup {
    std::string name, service;
    addrinfo hints{};
    gaicb request{};
};

// The stream addresses of `name` (null: any) and a numeric port; null with the message naming
// `host` when there are none, when the lookup takes longer than kLineWait, or when the hang-up
// or an ending signal comes first (the wait is woken by the signal, so it ends at once).
addrinfo* resolve(const char* name, const std::string& host, const std::string& port, int flags,
                  std::string& error) {
    auto lookup = std::make_unique<Lookup>();
    lookup->service = port;
    lookup->hints.ai_family = AF_UNSPEC;
    lookup->hints.ai_socktype = SOCK_STREAM;
    lookup->hints.ai_flags = flags | AI_NUMERICSERV;
    if (name) lookup->name = name;
    lookup->request.ar_name = name ? lookup->name.c_str() : nullptr;
    lookup->request.ar_service = lookup->service.c_str();
    lookup->request.ar_request = &lookup->hints;
    gaicb* requests[] = {&lookup->request};
    if (const int status = getaddrinfo_a(GAI_NOWAIT, requests, 1, nullptr); status != 0) {
        error = "cannot resolve " + host + ": " + resolver_error_text(status);
        return nullptr;
    }
    const auto deadline = std::chrono::steady_clock::now() + kLineWait;
    int status;
    while ((status = gai_error(&lookup->request)) == EAI_INPROGRESS) {
        const bool cut = wait_cut_short();
        if (cut || std::chrono::steady_clock::now() >= deadline) {
            error =
                cut ? "hung up while looking up " + host
                    : "cannot resolve " + host + ": no answer within " + duration_text(kLineWait);
            const int cancelled = gai_cancel(&lookup->request);
            if (cancelled == EAI_ALLDONE && gai_error(&lookup->request) == 0)
                freeaddrinfo(lookup->request.ar_result);
            // A lookup the resolver is still busy with keeps its request: it is left there.
            if (cancelled == EAI_NOTCANCELED) lookup.release();
            return nullptr;
        }
        const timespec step{0, 200'000'000};
        gai_suspend(requests, 1, &step);  // returns early for the answer or a signal
    }
    if (status != 0) {
        error = "cannot resolve " + host + ": " + resolver_error_text(status);
        return nullptr;
    }
    return lookup->request.ar_result;
}

void set_no_delay(int fd) {
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// One address of a connect: 0 connected, else the errno it failed with (EINTR: cut short,
// ETIMEDOUT: no answer by the deadline).
int connect_address(int fd, const addrinfo& a, std::chrono::steady_clock::time_point deadline) {
    if (connect(fd, a.ai_addr, a.ai_addrlen) == 0) return 0;
    if (errno != EINPROGRESS) return errno;
    for (;;) {
        if (wait_cut_short()) return EINTR;
        if (std::chrono::steady_clock::now() >= deadline) return ETIMEDOUT;
        pollfd wait{fd, POLLOUT, 0};
        const int ready = poll(&wait, 1, 200);
        if (ready < 0 && errno != EINTR) return errno;
        if (ready > 0) break;
    }
    int failure = 0;
    socklen_t length = sizeof failure;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &failure, &length) != 0) return errno;
    return failure;
}

}  // namespace

int listen_for_caller(const std::string& host, const std::string& port, std::string& where,
                      std::string& error) {
    const std::string name = unbracketed(host);
    const bool any = name.empty() || name == "*";
    addrinfo* found = resolve(any ? nullptr : name.c_str(), host, port, AI_PASSIVE, error);
    if (!found) return -1;
    int listener = -1;
    for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
        const int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            error = std::string("cannot make a socket: ") + error_text(errno);
            continue;
        }
        const int on = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (bind(fd, a->ai_addr, a->ai_addrlen) != 0 || listen(fd, 1) != 0) {
            error = "cannot listen on " + numeric_address(a->ai_addr, a->ai_addrlen) + ": " +
                    error_text(errno);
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
        if (wait_cut_short()) {
            error = "hung up while waiting for a caller";
            return -1;
        }
        pollfd wait{listener, POLLIN, 0};
        const int ready = poll(&wait, 1, 200);
        if (ready < 0 && errno != EINTR) {
            error = std::string("cannot wait for a caller: ") + error_text(errno);
            return -1;
        }
        if (ready <= 0) continue;
        const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == ECONNABORTED) continue;
            error = std::string("cannot take the call: ") + error_text(errno);
            return -1;
        }
        set_no_delay(fd);
        return fd;
    }
}

int connect_to_listener(const std::string& host, const std::string& port, std::string& error,
                        std::chrono::milliseconds timeout) {
    addrinfo* found = resolve(unbracketed(host).c_str(), host, port, 0, error);
    if (!found) return -1;
    int call = -1;
    for (addrinfo* a = found; a != nullptr && call < 0; a = a->ai_next) {
        const int fd =
            socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0) {
            error = std::string("cannot make a socket: ") + error_text(errno);
            continue;
        }
        const int failure = connect_address(fd, *a, std::chrono::steady_clock::now() + timeout);
        if (failure == 0) {
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            set_no_delay(fd);
            call = fd;
            break;
        }
        close(fd);
        if (failure == EINTR) {
            error = "hung up while connecting to " + host + ":" + port;
            break;
        }
        error = "cannot connect to " + numeric_address(a->ai_addr, a->ai_addrlen) + ": " +
                (failure == ETIMEDOUT ? "no answer within " + duration_text(timeout)
                                      : std::string(error_text(failure)));
    }
    freeaddrinfo(found);
    return call;
}

}  // namespace host
