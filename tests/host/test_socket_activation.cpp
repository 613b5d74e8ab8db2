// The caller's socket handed over by socket activation, and the lines on an inherited socket
// that name it: which of them negotiate telnet themselves.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>

#include "host/lines/line_factory.h"
#include "host/lines/socket_activation.h"

namespace {

using namespace std::string_literals;

struct Descriptor {
    int fd = -1;
    explicit Descriptor(int fd) : fd(fd) { EXPECT_GE(fd, 0); }
    ~Descriptor() {
        if (fd >= 0) close(fd);
    }
};

int listening_tcp_socket() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(listen(fd, 1), 0);
    return fd;
}

TEST(SocketActivation, TheOneConnectedStreamSocketIsTheCallersAndAnythingElseSaysWhy) {
    int pair[2], pipe_ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    ASSERT_EQ(pipe(pipe_ends), 0);
    Descriptor caller(pair[0]), other_end(pair[1]), pipe_in(pipe_ends[0]), pipe_out(pipe_ends[1]);
    Descriptor listener(listening_tcp_socket());
    Descriptor datagram(socket(AF_INET, SOCK_DGRAM, 0));
    const std::string n = std::to_string(caller.fd);
    const struct {
        int first;
        int count;
        std::string message;  // empty: the socket is taken
    } cases[] = {
        {caller.fd, 1, ""},
        {caller.fd, 0, "no socket was handed over"},
        {caller.fd, 2,
         "2 sockets were handed over, descriptors " + n + " to " + std::to_string(caller.fd + 1) +
             ": name one by its number"},
        {caller.fd, -EBADF, "cannot take the activated socket: Bad file descriptor"},
        {listener.fd, 1,
         "descriptor " + std::to_string(listener.fd) +
             " is a listening socket: the socket unit wants Accept=yes"},
        {datagram.fd, 1,
         "descriptor " + std::to_string(datagram.fd) + " is not a connected stream socket"},
        {pipe_in.fd, 1,
         "descriptor " + std::to_string(pipe_in.fd) + " is not a connected stream socket"},
    };
    for (const auto& c : cases) {
        std::string error;
        const int fd = host::handed_socket(c.first, c.count, error);
        if (c.message.empty()) {
            EXPECT_EQ(fd, c.first);
            EXPECT_EQ(error, "");
        } else {
            EXPECT_EQ(fd, -1) << c.message;
            EXPECT_TRUE(error.starts_with(c.message)) << error;
        }
    }
}

// The variables as sd_listen_fds reads them, except that LISTEN_FDS=0 is no socket rather
// than an invalid argument.
TEST(SocketActivation, TheVariablesCountTheSocketsHandedToThisProcessOnly) {
    const pid_t self = 4321;
    const struct {
        const char* pid;
        const char* fds;
        int count;
    } cases[] = {
        {nullptr, nullptr, 0},
        {nullptr, "1", 0},
        {"4321", nullptr, 0},
        {"4321", "1", 1},
        {"4321", "3", 3},
        {"1234", "1", 0},  // another's
        {"4321", "0", 0},
        {"4321", "", -EINVAL},
        {"4321", "-1", -EINVAL},
        {"4321", "1x", -EINVAL},
        {"4321x", "1", -EINVAL},
        {"", "1", -EINVAL},
        {"0", "1", -EINVAL},
        {"4321", "2147483647", -EINVAL},
        {"4321", "99999999999999999999", -EINVAL},
    };
    for (const auto& c : cases)
        EXPECT_EQ(host::listen_fds_count(c.pid, c.fds, self), c.count)
            << (c.pid ? c.pid : "unset") << " " << (c.fds ? c.fds : "unset");
}

TEST(SocketActivation, SystemdNamesTheHandedSocketInEachDescriptorLine) {
    using Kind = host::LineDescription::Kind;
    const struct {
        const char* text;
        Kind kind;
    } cases[] = {
        {"fd:systemd", Kind::fd},
        {"telnet-fd:systemd", Kind::telnet_fd},
        {"telnet-server:systemd", Kind::telnet_server},
        {"telnet-server:systemd,utf8", Kind::telnet_server},
    };
    for (const auto& c : cases) {
        std::string error;
        const auto desc = host::parse_line_description(c.text, error);
        ASSERT_TRUE(desc) << c.text << ": " << error;
        EXPECT_EQ(desc->kind, c.kind) << c.text;
        EXPECT_TRUE(desc->activated) << c.text;
        for (int fd : {0, 1, 2, 3})
            EXPECT_FALSE(host::line_uses_fd(*desc, fd)) << c.text << " uses " << fd;
    }
}

TEST(SocketActivation, TheServerLineNeedsANumberOrSystemd) {
    for (const char* text : {"telnet-server:", "telnet-server:x", "telnet-server:-3",
                             "telnet-server:systemd3", "fd:Systemd"}) {
        std::string error;
        EXPECT_FALSE(host::parse_line_description(text, error)) << text;
        EXPECT_EQ(error, "the descriptor must be a number or systemd") << text;
    }
}

// What the door's side has sent so far: a line writes its offer at its first pump, so it is in
// the socket once the line has been pumped.
std::string sent_so_far(int fd) {
    std::string out;
    char buffer[64];
    ssize_t n;
    while ((n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0)
        out.append(buffer, static_cast<size_t>(n));
    return out;
}

TEST(SocketActivation, OnlyTheTelnetServerLineOffersTheOptions) {
    const struct {
        const char* word;
        std::string sent;
    } cases[] = {
        {"telnet-server:", "\xff\xfb\x01\xff\xfb\x03\xff\xfb\x00\xff\xfd\x00"s},  // WILL ECHO ...
        {"telnet-fd:", ""},
        {"fd:", ""},
    };
    for (const auto& c : cases) {
        int pair[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        Descriptor door_end(pair[0]), caller(pair[1]);
        std::string error;
        auto line = host::make_line(1, c.word + std::to_string(door_end.fd), error);
        ASSERT_NE(line, nullptr) << error;
        line->pump();
        EXPECT_EQ(sent_so_far(caller.fd), c.sent) << c.word;
        line->finish();
    }
}

}  // namespace
