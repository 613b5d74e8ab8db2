// The rlogin caller's handshake, read within its time and answered; the client's address.
#include "host/lines/line_rlogin.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "host/lines/line.h"
#include "host/signal_state.h"
#include "host/system_locale.h"

namespace host {

std::string peer_address(int fd) {
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) return "unknown";
    char text[INET6_ADDRSTRLEN] = "";
    if (address.ss_family == AF_INET) {
        const auto& in4 = reinterpret_cast<const sockaddr_in&>(address);
        inet_ntop(AF_INET, &in4.sin_addr, text, sizeof text);
        return std::string(text) + ":" + std::to_string(ntohs(in4.sin_port));
    }
    if (address.ss_family == AF_INET6) {
        const auto& in6 = reinterpret_cast<const sockaddr_in6&>(address);
        // An IPv4 client of a socket that listens on both (a socket unit's ListenStream=PORT)
        // comes as ::ffff:a.b.c.d: named as the IPv4 address it is.
        if (IN6_IS_ADDR_V4MAPPED(&in6.sin6_addr)) {
            inet_ntop(AF_INET, &in6.sin6_addr.s6_addr[12], text, sizeof text);
            return std::string(text) + ":" + std::to_string(ntohs(in6.sin6_port));
        }
        inet_ntop(AF_INET6, &in6.sin6_addr, text, sizeof text);
        return "[" + std::string(text) + "]:" + std::to_string(ntohs(in6.sin6_port));
    }
    return address.ss_family == AF_UNIX ? "local" : "unknown";
}

namespace {

void send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        bytes.remove_prefix(size_t(n));
    }
}

}  // namespace

std::optional<rlogin::Caller> answer_rlogin_handshake(int fd, const RloginSettings& settings,
                                                      std::string& error) {
    using Clock = std::chrono::steady_clock;
    const std::string from = peer_address(fd);
    const auto deadline = Clock::now() + settings.time_allowed;
    rlogin::HandshakeReader handshake;
    std::array<uint8_t, 256> buffer;
    while (handshake.status() == rlogin::HandshakeReader::Status::reading) {
        // An ending signal ends the wait at once: the host then ends by it, as in the wait
        // for any other caller.
        if (line_hang_up_signalled() || ending_signal_pending()) {
            shutdown(fd, SHUT_RDWR);
            error = "hung up while waiting for the rlogin caller's handshake";
            return std::nullopt;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd in{fd, POLLIN, 0};
        // Woken regularly, so that a signal just before the poll is seen soon as well.
        const int ready =
            left.count() > 0 ? poll(&in, 1, int(std::min<long long>(left.count(), 200))) : 0;
        if (ready == 0 && Clock::now() < deadline) continue;
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) {
            handshake.cut_short(ready == 0 ? "the handshake took too long" : error_text(errno));
            break;
        }
        // Looked at first, then only the handshake's bytes taken: the caller's stream stays
        // in the kernel for the line.
        const ssize_t n = recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT | MSG_PEEK);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (n <= 0) {
            handshake.cut_short(n == 0 ? "the connection closed during the handshake"
                                       : error_text(errno));
            break;
        }
        const size_t used = handshake.take(std::span(buffer.data(), size_t(n)));
        if (used > 0 && recv(fd, buffer.data(), used, MSG_DONTWAIT) != ssize_t(used)) {
            handshake.cut_short(error_text(errno));
            break;
        }
    }
    std::string refusal = handshake.refusal();
    std::optional<rlogin::Caller> caller;
    if (handshake.status() == rlogin::HandshakeReader::Status::done)
        caller = rlogin::accept_caller(handshake, settings.secret ? &*settings.secret : nullptr,
                                       refusal);
    if (!caller) {
        send_all(fd, rlogin::refusal_line(settings.program, refusal));
        shutdown(fd, SHUT_RDWR);
        error = "rlogin caller from " + from + " refused: " + refusal;
        return std::nullopt;
    }
    caller->from = from;
    send_all(fd, std::string_view("\0", 1));
    return caller;
}

}  // namespace host
