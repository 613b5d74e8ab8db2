// The socket-activation protocol's variables read, and the one caller's socket they hand over.
#include "host/lines/socket_activation.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <string_view>

#include "host/system_locale.h"

namespace host {

namespace {

// A decimal number and nothing else, or false.
bool parse_decimal(const char* text, long long& value) {
    const std::string_view s(text);
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    return ec == std::errc() && end == s.data() + s.size() && !s.empty();
}

// What sd_is_socket(fd, AF_UNSPEC, SOCK_STREAM, listening) looks at, read once: a stream
// socket that is accepting connections or is not. Anything but a socket fails the first
// getsockopt (ENOTSOCK, EBADF), so the descriptor's type needs no fstat of its own.
enum class StreamSocket { none, connected, listening };

StreamSocket stream_socket(int fd) {
    int type = 0;
    socklen_t length = sizeof type;
    if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || length != sizeof type ||
        type != SOCK_STREAM)
        return StreamSocket::none;
    int accepting = 0;
    length = sizeof accepting;
    if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &accepting, &length) != 0 ||
        length != sizeof accepting)
        return StreamSocket::none;
    return accepting != 0 ? StreamSocket::listening : StreamSocket::connected;
}

// Past the last descriptor activated_socket marked close-on-exec.
int marked_end = kListenFdsStart;

}  // namespace

int listen_fds_count(const char* listen_pid, const char* listen_fds, pid_t self) {
    if (listen_pid == nullptr) return 0;
    long long pid = 0;
    if (!parse_decimal(listen_pid, pid) || pid <= 0) return -EINVAL;
    if (pid != self) return 0;  // meant for another process (the launcher's child's child)
    if (listen_fds == nullptr) return 0;
    long long count = 0;
    if (!parse_decimal(listen_fds, count) || count < 0 || count > INT_MAX - kListenFdsStart)
        return -EINVAL;
    return int(count);
}

int handed_socket(int first, int count, std::string& error) {
    if (count < 0) {
        error = std::string("cannot take the activated socket: ") + error_text(-count);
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
    const StreamSocket kind = stream_socket(first);
    if (kind == StreamSocket::listening) {
        error = name + " is a listening socket: the socket unit wants Accept=yes";
        return -1;
    }
    if (kind != StreamSocket::connected) {
        error = name + " is not a connected stream socket";
        return -1;
    }
    return first;
}

int activated_socket(std::string& error) {
    static const int count = [] {
        int n = listen_fds_count(std::getenv("LISTEN_PID"), std::getenv("LISTEN_FDS"), getpid());
        // FD_CLOEXEC is the only descriptor flag there is: nothing else to keep.
        for (int fd = kListenFdsStart; fd < kListenFdsStart + n; ++fd) {
            if (fcntl(fd, F_SETFD, FD_CLOEXEC) < 0) {
                n = -errno;
                break;
            }
            marked_end = fd + 1;
        }
        unsetenv("LISTEN_PID");
        unsetenv("LISTEN_FDS");
        unsetenv("LISTEN_FDNAMES");
        return n;
    }();
    return handed_socket(kListenFdsStart, count, error);
}

bool marked_by_activation(int fd) {
    return fd >= kListenFdsStart && fd < marked_end;
}

}  // namespace host
