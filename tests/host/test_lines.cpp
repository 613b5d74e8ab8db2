// The host's lines on real descriptors in this process: socket pairs for network callers and
// inherited descriptors, pipes for a BBS's standard input and output, pseudo-terminals for
// terminals and serial devices.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "host/lines/line_factory.h"
#include "host/lines/line_fd.h"
#include "host/lines/line_pty.h"
#include "host/lines/line_serial.h"
#include "host/lines/line_set.h"
#include "host/lines/line_tcp.h"
#include "host/lines/line_telnet.h"
#include "host/lines/line_unattached.h"
#include "pc/uart16550.h"

namespace {

using host::FdLine;
using namespace std::string_literals;

// Everything the descriptor yields until `size` bytes came or it stays quiet for a while.
std::string read_some(int fd, size_t size, int quiet_ms = 2000) {
    std::string out;
    char buffer[65536];
    while (out.size() < size) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, quiet_ms) <= 0) break;
        const ssize_t n = read(fd, buffer, std::min(sizeof buffer, size - out.size()));
        if (n <= 0) break;
        out.append(buffer, static_cast<size_t>(n));
    }
    return out;
}

void write_all(int fd, const std::string& bytes) {
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

// Takes every byte the line holds, pumping it until `size` bytes came, the call ended or
// nothing more comes.
std::string receive_all(host::Line& line, size_t size) {
    std::string out;
    for (int idle = 0; out.size() < size && idle < 200 && line.dcd();) {
        line.pump();
        uint8_t byte;
        bool any = false;
        while (line.receive(byte)) {
            out.push_back(static_cast<char>(byte));
            any = true;
        }
        if (any) {
            idle = 0;
        } else {
            ++idle;
            std::vector<pollfd> fds;
            line.add_poll_fds(fds);
            poll(fds.data(), fds.size(), 10);
        }
    }
    return out;
}

void send_text(host::Line& line, const std::string& bytes) {
    for (char c : bytes) {
        ASSERT_TRUE(line.ready_to_send());
        line.send(static_cast<uint8_t>(c));
    }
    line.pump();
}

std::string pattern(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
    return bytes;
}

struct SocketPair {
    int line_end = -1;
    int caller = -1;
    SocketPair() {
        int fds[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        line_end = fds[0];
        caller = fds[1];
    }
    ~SocketPair() {
        if (caller >= 0) close(caller);
    }
    FdLine::Options options() const {
        return {.in_fd = line_end, .out_fd = line_end, .owns_fds = true};
    }
    void hang_up_caller() {
        close(caller);
        caller = -1;
    }
};

class Lines : public testing::Test {
  protected:
    void TearDown() override { host::line_reset_hang_up(); }
};

TEST_F(Lines, EveryByteCrossesBothWaysInOrder) {
    SocketPair pair;
    FdLine line(pair.options());
    const std::string to_door = pattern(100000);
    const std::string to_caller = pattern(70000);
    // The caller types far ahead: the line takes what its buffer holds and the kernel keeps
    // the rest until the door has read.
    std::string from_caller;
    size_t written = 0;
    while (from_caller.size() < to_door.size()) {
        if (written < to_door.size()) {
            const ssize_t n =
                ::send(pair.caller, to_door.data() + written,
                       std::min<size_t>(8192, to_door.size() - written), MSG_DONTWAIT);
            if (n > 0) written += static_cast<size_t>(n);
        }
        line.pump();
        uint8_t byte;
        for (int i = 0; i < 1000 && line.receive(byte); ++i)
            from_caller.push_back(char(byte));
    }
    EXPECT_EQ(from_caller, to_door);

    std::string at_caller;
    for (char c : to_caller) {
        while (!line.ready_to_send()) {
            at_caller += read_some(pair.caller, 65536, 0);
            line.pump();
        }
        line.send(static_cast<uint8_t>(c));
    }
    line.pump();
    at_caller += read_some(pair.caller, to_caller.size() - at_caller.size());
    EXPECT_EQ(at_caller, to_caller);
    EXPECT_TRUE(line.dcd());
}

TEST_F(Lines, ReceiveBufferReadsOnlyWhatItHasRoomFor) {
    SocketPair pair;
    FdLine line(pair.options());
    write_all(pair.caller, std::string(FdLine::kReceiveLimit + 1000, 'k'));
    line.pump();
    line.pump();
    int available = 0;
    ioctl(pair.line_end, FIONREAD, &available);
    EXPECT_EQ(available, 1000);  // still in the kernel
    EXPECT_EQ(receive_all(line, FdLine::kReceiveLimit + 1000).size(), FdLine::kReceiveLimit + 1000);
}

TEST_F(Lines, AByteLeavesAtTheNextPump) {
    SocketPair pair;
    FdLine line(pair.options());
    line.send('x');
    line.pump();
    EXPECT_EQ(read_some(pair.caller, 1), "x");
    std::vector<pollfd> fds;
    line.add_poll_fds(fds);
    ASSERT_EQ(fds.size(), 1u);
    EXPECT_EQ(fds[0].events, POLLIN);  // nothing left to write
}

TEST_F(Lines, CallerNotReadingHoldsTheDoorUntilItReads) {
    SocketPair pair;
    FdLine line(pair.options());
    size_t sent = 0;
    for (;;) {
        if (!line.ready_to_send()) line.pump();  // the queue is written out at the pump
        if (!line.ready_to_send()) break;
        line.send('z');
        ++sent;
        ASSERT_LT(sent, 10u << 20) << "never held";
    }
    std::vector<pollfd> fds;
    line.add_poll_fds(fds);
    ASSERT_EQ(fds.size(), 1u);
    EXPECT_TRUE(fds[0].events & POLLOUT);
    EXPECT_TRUE(line.dcd());
    const std::string got = read_some(pair.caller, sent, 100);
    EXPECT_FALSE(got.empty());
    line.pump();
    EXPECT_TRUE(line.ready_to_send());
    line.pump();
    EXPECT_EQ(got.size() + read_some(pair.caller, sent - got.size()).size(), sent);
}

TEST_F(Lines, CallerHangingUpIsLossOfCarrierAfterItsLastBytes) {
    SocketPair pair;
    FdLine line(pair.options());
    write_all(pair.caller, "bye");
    pair.hang_up_caller();
    line.pump();
    EXPECT_TRUE(line.dcd());  // its last bytes are still to be taken
    EXPECT_EQ(receive_all(line, 3), "bye");
    EXPECT_FALSE(line.dcd());
    // The door goes on sending: nothing is held, nothing breaks.
    for (int i = 0; i < 100000; ++i) {
        ASSERT_TRUE(line.ready_to_send());
        line.send('x');
    }
    line.pump();
    std::vector<pollfd> fds;
    line.add_poll_fds(fds);
    EXPECT_TRUE(fds.empty());
}

// The door reads nothing for a while: its buffer is full and the rest waits in the kernel
// when the caller hangs up. Waiting does not spin on the hang-up, and the door still gets
// every byte before the carrier goes.
TEST_F(Lines, HangUpWhileTheReceiveBufferIsFull) {
    for (const bool pipes : {false, true}) {
        SCOPED_TRACE(pipes ? "pipe" : "socket pair");
        int caller = -1;
        std::unique_ptr<FdLine> line;
        SocketPair pair;
        int in[2], out[2];
        ASSERT_EQ(pipe(in), 0);
        ASSERT_EQ(pipe(out), 0);
        if (pipes) {
            line = std::make_unique<FdLine>(
                FdLine::Options{.in_fd = in[0], .out_fd = out[1], .owns_fds = true});
            caller = in[1];
        } else {
            line = std::make_unique<FdLine>(pair.options());
            caller = pair.caller;
            for (int fd : {in[0], in[1], out[0], out[1]})
                close(fd);
        }
        const std::string sent = pattern(FdLine::kReceiveLimit + 10);
        write_all(caller, sent);
        line->pump();
        if (pipes)
            close(caller);
        else
            pair.hang_up_caller();
        line->pump();
        std::vector<pollfd> fds;
        line->add_poll_fds(fds);
        EXPECT_EQ(poll(fds.data(), fds.size(), 0), 0);
        EXPECT_TRUE(line->dcd());
        EXPECT_EQ(receive_all(*line, sent.size() + 1), sent);
        EXPECT_FALSE(line->dcd());
        if (pipes) close(out[0]);
    }
}

TEST_F(Lines, WriteToACallerWhoLeftIsLossOfCarrier) {
    SocketPair pair;
    FdLine line(pair.options());
    shutdown(pair.caller, SHUT_RD);
    pair.hang_up_caller();
    send_text(line, std::string(100, 'q'));
    line.pump();
    EXPECT_FALSE(line.dcd());
}

TEST_F(Lines, DroppingDtrEndsTheCall) {
    SocketPair pair;
    FdLine line(pair.options());
    line.set_control(false, false);  // DTR low before it was ever raised: no call to end
    line.set_control(true, true);
    EXPECT_TRUE(line.dcd());
    send_text(line, "last words");
    line.set_control(false, true);
    EXPECT_FALSE(line.dcd());
    EXPECT_EQ(read_some(pair.caller, 100), "last words");  // then end of file
    line.set_control(true, true);
    EXPECT_FALSE(line.dcd());
}

TEST_F(Lines, HangUpSignalIsLossOfCarrierEverywhere) {
    SocketPair pair;
    FdLine line(pair.options());
    write_all(pair.caller, "typed");
    line.pump();
    host::line_signal_hang_up();
    line.pump();  // where the line sees it
    EXPECT_FALSE(line.dcd());
    uint8_t byte;
    EXPECT_FALSE(line.receive(byte));
    EXPECT_TRUE(line.ready_to_send());
    std::vector<pollfd> fds;
    line.add_poll_fds(fds);
    EXPECT_TRUE(fds.empty());
}

// Everything the UART must see is in what the line pushed once it pumped: the bytes waiting,
// and the modem inputs once they are taken.
TEST_F(Lines, WhatTheUartMustSeeIsPushedAtThePump) {
    struct Case {
        const char* what;
        void (*act)(SocketPair&, FdLine&);
        size_t waiting;  // bytes the UART finds after the act and a pump ("x" before it)
        bool carrier;    // after the UART took them
    };
    const Case cases[] = {
        {"nothing new", [](SocketPair&, FdLine& l) { l.send('y'); }, 1, true},
        {"a caller's bytes", [](SocketPair& p, FdLine&) { write_all(p.caller, "hi"); }, 3, true},
        {"a byte taken",
         [](SocketPair&, FdLine& l) {
             uint8_t byte;
             EXPECT_TRUE(l.receive(byte));
         },
         0, true},
        {"the caller leaving", [](SocketPair& p, FdLine&) { p.hang_up_caller(); }, 1, false},
        {"DTR dropped", [](SocketPair&, FdLine& l) { l.set_control(false, true); }, 0, false},
        {"bytes to a caller who left",
         [](SocketPair& p, FdLine& l) {
             shutdown(p.caller, SHUT_RD);
             p.hang_up_caller();
             for (size_t i = 0; i < 8192; ++i)
                 l.send('x');
         },
         1, false},
        {"the hang-up signal", [](SocketPair&, FdLine&) { host::line_signal_hang_up(); }, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SocketPair pair;
        FdLine line(pair.options());
        line.set_control(true, true);
        write_all(pair.caller, "x");
        line.pump();
        c.act(pair, line);
        line.pump();
        EXPECT_EQ(line.received().size(), c.waiting);
        uint8_t byte;
        while (line.receive(byte)) {
        }
        EXPECT_EQ(line.dcd(), c.carrier);
        host::line_reset_hang_up();
    }
}

TEST_F(Lines, PipesEndWithTheirInputAndGetTheirFlagsBack) {
    int in[2], out[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(out), 0);
    const int in_flags = fcntl(in[0], F_GETFL), out_flags = fcntl(out[1], F_GETFL);
    {
        FdLine line({.in_fd = in[0], .out_fd = out[1]});
        std::vector<pollfd> fds;
        line.add_poll_fds(fds);
        ASSERT_EQ(fds.size(), 1u);  // the output is watched only while bytes wait for it
        EXPECT_EQ(fds[0].fd, in[0]);
        write_all(in[1], "hi\r");
        close(in[1]);
        EXPECT_EQ(receive_all(line, 3), "hi\r");
        EXPECT_FALSE(line.dcd());
        line.finish();
        EXPECT_EQ(fcntl(in[0], F_GETFL), in_flags);
        EXPECT_EQ(fcntl(out[1], F_GETFL), out_flags);
    }
    close(in[0]);
    close(out[1]);
    close(out[0]);
}

TEST_F(Lines, FinishSendsWhatIsStillBuffered) {
    SocketPair pair;
    const int caller = pair.caller;
    {
        FdLine line(pair.options());
        for (int i = 0; i < 3000; ++i)
            line.send('e');  // part of it never pumped
        line.finish();
    }
    EXPECT_EQ(read_some(caller, 10000).size(), 3000u);
}

// A BBS's pseudo-terminal given as fd:N: raw for the call, as it was afterwards.
TEST_F(Lines, TerminalIsRawForTheCallAndRestoredAfter) {
    int master, slave;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    termios before{};
    tcgetattr(slave, &before);
    ASSERT_TRUE(before.c_lflag & ECHO);
    {
        FdLine line({.in_fd = slave, .out_fd = slave});
        termios during{};
        tcgetattr(slave, &during);
        EXPECT_FALSE(during.c_lflag & (ECHO | ICANON | ISIG | IEXTEN));
        EXPECT_FALSE(during.c_iflag & (ICRNL | INLCR | IXON | ISTRIP));
        EXPECT_FALSE(during.c_oflag & OPOST);
        EXPECT_EQ(during.c_cflag & CSIZE, tcflag_t(CS8));
        // CR, LF, ^C and 0xFF cross untouched, and nothing is echoed.
        write_all(master, "a\r\n\x03\xff");
        EXPECT_EQ(receive_all(line, 5), "a\r\n\x03\xff");
        send_text(line, "\n\r");
        EXPECT_EQ(read_some(master, 2), "\n\r");
    }
    termios after{};
    tcgetattr(slave, &after);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    close(slave);
    close(master);
}

TEST_F(Lines, PtyHasCarrierWhileItsOtherSideIsOpen) {
    std::string path, error;
    const int master = host::open_pty(path, error);
    ASSERT_GE(master, 0) << error;
    EXPECT_FALSE(host::pty_peer_open(master));
    const int caller = open(path.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(caller, 0);
    EXPECT_TRUE(host::pty_peer_open(master));
    termios mode{};
    tcgetattr(caller, &mode);
    EXPECT_FALSE(mode.c_lflag & (ECHO | ICANON));
    FdLine line({.in_fd = master, .out_fd = master, .owns_fds = true, .raw_terminal = false});
    write_all(caller, "key\r");
    EXPECT_EQ(receive_all(line, 4), "key\r");
    send_text(line, "echo\n\r");
    EXPECT_EQ(read_some(caller, 6), "echo\n\r");
    close(caller);
    receive_all(line, 1);
    EXPECT_FALSE(line.dcd());
}

TEST_F(Lines, TelnetLineOffersRemovesCommandsAndDoublesFf) {
    SocketPair pair;
    host::TelnetLine line(pair.options(), true);
    line.pump();  // the offer leaves at the first pump, with whatever the door sent by then
    EXPECT_EQ(read_some(pair.caller, 12), "\xff\xfb\x01\xff\xfb\x03\xff\xfb\x00\xff\xfd\x00"s);
    write_all(pair.caller,
              "\xff\xfd\x01\xff\xfb\x18"
              "a\r\n\xff\xff\xff\xfa\x1f\x00\x50\x00\x18\xff\xf0"
              "b"s);
    EXPECT_EQ(receive_all(line, 4),
              "a\r\xff"
              "b");
    EXPECT_EQ(read_some(pair.caller, 3), "\xff\xfe\x18");  // DONT TERMINAL-TYPE
    EXPECT_TRUE(line.codec().local_enabled(1));
    send_text(line, "\xff\n");
    EXPECT_EQ(read_some(pair.caller, 3), "\xff\xff\n");
}

// The offer waits for the first pump and leaves in one write with what the door sent before
// it: a record socket shows each write as one record. A door that sent nothing still has the
// offer sent at the pump before its first wait.
TEST_F(Lines, TheOfferLeavesInOneWriteWithTheDoorsFirstBytes) {
    const std::string offer = "\xff\xfb\x01\xff\xfb\x03\xff\xfb\x00\xff\xfd\x00"s;
    for (const std::string& door : {""s, "Hello\xff"s}) {
        SCOPED_TRACE(door);
        int fds[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds), 0);
        host::TelnetLine line({.in_fd = fds[0], .out_fd = fds[0], .owns_fds = true}, true);
        char record[256];
        EXPECT_EQ(recv(fds[1], record, sizeof record, MSG_DONTWAIT), -1);  // nothing yet
        for (const char c : door)
            line.send(static_cast<uint8_t>(c));
        line.pump();
        const ssize_t n = recv(fds[1], record, sizeof record, MSG_DONTWAIT);
        ASSERT_GT(n, 0);
        const std::string encoded = door.empty() ? "" : "Hello\xff\xff"s;
        EXPECT_EQ(std::string(record, static_cast<size_t>(n)), offer + encoded);
        EXPECT_EQ(recv(fds[1], record, sizeof record, MSG_DONTWAIT), -1);  // one record
        close(fds[1]);
    }
}

// A caller sending option changes without reading their answers: the line stops reading once
// the answers it owes pile up, so the caller is held in the kernel, and when it reads again
// every change is answered once, in order.
TEST_F(Lines, TelnetCallerWhoDoesNotReadItsAnswersIsHeld) {
    SocketPair pair;
    host::TelnetLine line(pair.options(), false);
    ASSERT_EQ(fcntl(pair.caller, F_SETFL, fcntl(pair.caller, F_GETFL) | O_NONBLOCK), 0);
    std::string toggles;
    for (int i = 0; i < 512; ++i)
        toggles += "\xff\xfb\x00\xff\xfc\x00"s;  // WILL, WONT BINARY
    size_t sent = 0;
    for (int refused = 0; refused < 50;) {
        const ssize_t n = write(pair.caller, toggles.data(), toggles.size());
        if (n > 0) {
            sent += static_cast<size_t>(n);
            refused = 0;
        } else {
            ++refused;
        }
        line.pump();
        ASSERT_LT(sent, 64u << 20) << "the line read on while its answers waited";
    }
    ASSERT_EQ(sent % 3, 0u);  // whole commands, written from the start of the pattern
    std::string answers;
    for (int quiet = 0; quiet < 20;) {
        line.pump();
        const std::string got = read_some(pair.caller, 1 << 20, 20);
        answers += got;
        quiet = got.empty() ? quiet + 1 : 0;
    }
    ASSERT_EQ(answers.size(), sent);
    for (size_t i = 0; i < answers.size(); i += 6)
        ASSERT_EQ(answers.substr(i, 6), "\xff\xfd\x00\xff\xfe\x00"s) << "at " << i;
}

TEST_F(Lines, TelnetFdOpensNoNegotiation) {
    SocketPair pair;
    host::TelnetLine line(pair.options(), false);
    send_text(line, "x");
    EXPECT_EQ(read_some(pair.caller, 10, 200), "x");
    write_all(pair.caller, "\xff\xfd\x03");  // DO SUPPRESS-GO-AHEAD: answered
    receive_all(line, 0);
    line.pump();
    EXPECT_EQ(read_some(pair.caller, 3), "\xff\xfb\x03");
}

// A client's telnet Synch (RFC 854: IAC DM, the DM sent as TCP urgent data, as "send synch"
// or an interrupt with autosynch does) is a command like any other: the data after it is
// the caller's, not eaten as the command the IAC seems to start.
TEST_F(Lines, TelnetSynchIsACommandAndTheBytesAfterItAreData) {
    std::string where, error;
    const int listener = host::listen_for_caller("127.0.0.1", "0", where, error);
    ASSERT_GE(listener, 0) << error;
    const int caller = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(std::stoi(where.substr(where.find(':') + 1))));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(caller, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const int call = host::accept_caller(listener, error);
    ASSERT_GE(call, 0) << error;
    close(listener);
    host::TelnetLine line({.in_fd = call, .out_fd = call, .owns_fds = true}, false);
    write_all(caller, "a\xff");
    ASSERT_EQ(send(caller, "\xf2", 1, MSG_OOB), 1);  // DM, the urgent byte
    write_all(caller, "bc");
    EXPECT_EQ(receive_all(line, 3), "abc");
    // The socket as it was found once the line is done with it (a BBS's goes on).
    const int kept = dup(call);
    line.finish();
    int urgent_inline = -1;
    socklen_t length = sizeof urgent_inline;
    EXPECT_EQ(getsockopt(kept, SOL_SOCKET, SO_OOBINLINE, &urgent_inline, &length), 0);
    EXPECT_EQ(urgent_inline, 0);
    close(kept);
    close(caller);
}

TEST_F(Lines, TcpListensAndTakesTheFirstCaller) {
    std::string where, error;
    const int listener = host::listen_for_caller("127.0.0.1", "0", where, error);
    ASSERT_GE(listener, 0) << error;
    ASSERT_TRUE(where.starts_with("127.0.0.1:")) << where;
    const int port = std::stoi(where.substr(where.find(':') + 1));
    EXPECT_GT(port, 0);
    const int caller = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(caller, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const int call = host::accept_caller(listener, error);
    ASSERT_GE(call, 0) << error;
    close(listener);
    FdLine line({.in_fd = call, .out_fd = call, .owns_fds = true});
    write_all(caller, "ok");
    EXPECT_EQ(receive_all(line, 2), "ok");
    close(caller);
    receive_all(line, 1);
    EXPECT_FALSE(line.dcd());
}

TEST_F(Lines, ListeningTwiceOnOnePortFailsWithAReason) {
    std::string where, error;
    const int first = host::listen_for_caller("127.0.0.1", "0", where, error);
    ASSERT_GE(first, 0);
    const std::string port = where.substr(where.find(':') + 1);
    EXPECT_LT(host::listen_for_caller("127.0.0.1", port, where, error), 0);
    EXPECT_NE(error.find("in use"), std::string::npos) << error;
    close(first);
}

// A host listening for its door on loopback, and the port it listens on.
struct ListeningHost {
    int listener = -1;
    std::string port;
    ListeningHost() {
        std::string where, error;
        listener = host::listen_for_caller("127.0.0.1", "0", where, error);
        EXPECT_GE(listener, 0) << error;
        port = where.substr(where.find(':') + 1);
    }
    ~ListeningHost() {
        if (listener >= 0) close(listener);
    }
    int take_door() {
        std::string error;
        const int door = host::accept_caller(listener, error);
        EXPECT_GE(door, 0) << error;
        return door;
    }
};

TEST_F(Lines, ConnectLinesReachTheListeningHostAndEndWithEitherSide) {
    for (const bool door_leaves : {false, true}) {
        ListeningHost bbs;
        std::string error;
        auto line = host::make_line(1, "connect:127.0.0.1:" + bbs.port, error);
        ASSERT_NE(line, nullptr) << error;
        EXPECT_TRUE(line->dcd());
        const int door = bbs.take_door();
        write_all(door, "key");
        EXPECT_EQ(receive_all(*line, 3), "key");
        send_text(*line, "\xff text");
        EXPECT_EQ(read_some(door, 6), "\xff text");
        if (door_leaves) {
            line->set_control(true, true);
            line->set_control(false, true);  // the door drops DTR
            EXPECT_FALSE(line->dcd());
            EXPECT_EQ(read_some(door, 1), "");  // the host sees the call end
            close(door);
        } else {
            close(door);
            receive_all(*line, 1);
            EXPECT_FALSE(line->dcd());
        }
    }
}

TEST_F(Lines, TelnetConnectOffersTheCallersOptions) {
    ListeningHost bbs;
    std::string error;
    auto line = host::make_line(1, "telnet-connect:[127.0.0.1]:" + bbs.port, error);
    ASSERT_NE(line, nullptr) << error;
    const int door = bbs.take_door();
    line->pump();  // the offer leaves at the first pump
    EXPECT_EQ(read_some(door, 12), "\xff\xfb\x01\xff\xfb\x03\xff\xfb\x00\xff\xfd\x00"s);
    send_text(*line, "\xff");
    EXPECT_EQ(read_some(door, 2), "\xff\xff"s);
    close(door);
}

TEST_F(Lines, AConnectNobodyAnswersEndsAtItsTimeOut) {
    // A listener whose backlog is full: the system drops every further call's SYN.
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 0), 0);
    socklen_t length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    const std::string port = std::to_string(ntohs(address.sin_port));
    std::vector<int> fillers;
    for (int i = 0; i < 2; ++i) {
        const int filler = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
        pollfd up{filler, POLLOUT, 0};
        poll(&up, 1, 200);  // the first is taken into the queue, which is then full
        fillers.push_back(filler);
    }
    std::string error;
    EXPECT_LT(host::connect_to_listener("127.0.0.1", port, error, std::chrono::milliseconds(300)),
              0);
    EXPECT_EQ(error, "cannot connect to 127.0.0.1:" + port + ": no answer within 300 ms");
    for (int filler : fillers)
        close(filler);
    close(listener);
}

TEST_F(Lines, AcceptEndsOnTheHangUpSignal) {
    std::string where, error;
    const int listener = host::listen_for_caller("127.0.0.1", "0", where, error);
    ASSERT_GE(listener, 0);
    host::line_signal_hang_up();
    EXPECT_LT(host::accept_caller(listener, error), 0);
    EXPECT_EQ(error, "hung up while waiting for a caller");
    close(listener);
}

// ---- Serial devices ----

TEST(SerialFormat, SpeedIsTheStandardOneNearestToTheDivisorsRate) {
    const struct {
        uint16_t divisor;
        speed_t speed;
    } cases[] = {{1, B115200}, {2, B57600},  {3, B38400}, {6, B19200}, {7, B19200},
                 {12, B9600},  {48, B2400},  {96, B1200}, {384, B300}, {1047, B110},
                 {2304, B50},  {65535, B50}, {5, B19200}};
    for (const auto& c : cases)
        EXPECT_EQ(host::serial_speed(c.divisor), c.speed) << c.divisor;
}

TEST(SerialFormat, LineControlGivesWordLengthStopBitsAndParity) {
    const struct {
        uint8_t lcr;
        tcflag_t set;
        tcflag_t clear;
    } cases[] = {
        {0x03, CS8, CSTOPB | PARENB},               // 8N1
        {0x07, CS8 | CSTOPB, PARENB},               // 8N2
        {0x1A, CS7 | PARENB, PARODD | CSTOPB},      // 7E1
        {0x0A, CS7 | PARENB | PARODD, CSTOPB},      // 7O1
        {0x00, CS5, PARENB},                        // 5N1
        {0x2B, CS8 | PARENB | PARODD | CMSPAR, 0},  // 8, mark
        {0x3B, CS8 | PARENB | CMSPAR, PARODD},      // 8, space
        {0x43, CS8, PARENB},                        // break does not change the format
    };
    termios base{};
    cfmakeraw(&base);
    base.c_cflag |= CSTOPB | PARENB | PARODD;
    for (const auto& c : cases) {
        const termios mode = host::serial_mode(base, 12, c.lcr);
        EXPECT_EQ(mode.c_cflag & CSIZE, c.set & CSIZE) << int(c.lcr);
        EXPECT_EQ(mode.c_cflag & (c.set & ~CSIZE), c.set & ~CSIZE) << int(c.lcr);
        EXPECT_EQ(mode.c_cflag & c.clear, 0u) << int(c.lcr);
        EXPECT_TRUE(mode.c_cflag & CLOCAL);
        EXPECT_EQ(cfgetospeed(&mode), B9600);
    }
    const termios kept = host::serial_mode(base, 0, 0x03);  // divisor 0 keeps the speed
    EXPECT_EQ(cfgetospeed(&kept), cfgetospeed(&base));
}

// A pseudo-terminal pair stands in for the device and the modem: it has no modem lines.
TEST_F(Lines, SerialDeviceOnAPtyPairIsProgrammedAndCarriesBytes) {
    int master, slave;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    {
        host::SerialDeviceLine line(dup(slave));
        EXPECT_TRUE(line.cts());
        EXPECT_TRUE(line.dcd());
        EXPECT_TRUE(line.dsr());
        line.set_control(true, true);
        line.set_format(12, 0x83);  // divisor latch open: not yet
        line.set_format(12, 0x03);
        termios mode{};
        tcgetattr(slave, &mode);
        EXPECT_EQ(cfgetospeed(&mode), B9600);
        EXPECT_EQ(mode.c_cflag & CSIZE, tcflag_t(CS8));
        EXPECT_FALSE(mode.c_lflag & (ECHO | ICANON));
        write_all(master, "\r\n\x11\x13");
        EXPECT_EQ(receive_all(line, 4), "\r\n\x11\x13");
        send_text(line, "out\n\r");
        EXPECT_EQ(read_some(master, 5), "out\n\r");
    }
    close(slave);
    close(master);
}

// ---- A UART on a host line: its bytes go into the line's transmit queue ----

// A UART on the line, wired to nothing but an IRQ flag, with DTR, RTS and OUT2 raised.
struct UartOn {
    using U = pc::Uart16550;
    pc::Uart16550 uart{0x3F8};
    bool irq = false;
    explicit UartOn(host::Line& line) {
        uart.wire({.context = &irq,
                   .irq = [](void* flag, bool level) { *static_cast<bool*>(flag) = level; }});
        uart.attach(&line);
        uart.write_register(U::kMcr, U::kMcrDtr | U::kMcrRts | U::kMcrOut2);
    }
    bool thr_empty() { return uart.read_register(U::kLsr) & U::kLsrThrEmpty; }
    // The line writes, the UART hands over what it held, and the line writes that too.
    void pump(host::Line& line) {
        line.pump();
        uart.pump();
        line.pump();
    }
    // Writes the bytes to THR as a polling driver does; the caller reads whenever the line
    // holds the UART back, and the line and the UART pump as the machine's idle would.
    std::string send(host::Line& line, int caller, std::string_view bytes) {
        std::string at_caller;
        for (char c : bytes) {
            while (!thr_empty()) {
                at_caller += read_some(caller, 65536, 0);
                line.pump();
                uart.pump();
            }
            uart.write_register(U::kThr, uint8_t(c));
        }
        return at_caller;
    }
};

TEST_F(Lines, UartBurstsReachATelnetCallerWithIacDoubled) {
    SocketPair pair;
    host::TelnetLine line(pair.options(), false);
    UartOn port(line);
    // IAC alone, in a run and at the end, inside bursts long enough to fill the queue.
    const std::string text = pattern(40000) + "\xff\xff\xff" + pattern(100) + "\xff";
    std::string expected;
    for (char c : text)
        expected += c == '\xff' ? "\xff\xff" : std::string(1, c);
    std::string got = port.send(line, pair.caller, text);
    port.pump(line);
    got += read_some(pair.caller, expected.size() - got.size());
    EXPECT_EQ(got, expected);
}

// The line holds the UART once transmit_limit bytes wait in its queue for a caller who does
// not read: then THR holds one more and everything else is in the kernel.
TEST_F(Lines, UartIsHeldAtTheLinesTransmitLimit) {
    SocketPair pair;
    const size_t limit = 1000;
    FdLine::Options options = pair.options();
    options.transmit_limit = limit;
    FdLine line(options);
    UartOn port(line);
    const std::string text = pattern(4 << 20);
    size_t written = 0;
    while (port.thr_empty()) {
        ASSERT_LT(written, text.size()) << "never held";
        port.uart.write_register(UartOn::U::kThr, uint8_t(text[written++]));
    }
    int in_kernel = 0;
    ASSERT_EQ(ioctl(pair.caller, FIONREAD, &in_kernel), 0);
    EXPECT_EQ(written, size_t(in_kernel) + limit + 1);
    std::string got = read_some(pair.caller, size_t(in_kernel));
    got += port.send(line, pair.caller, std::string_view(text).substr(written, 50000));
    port.pump(line);
    got += read_some(pair.caller, written + 50000 - got.size());
    EXPECT_EQ(got, text.substr(0, written + 50000));
}

// Bytes in the queue count for everything the line does next: they leave at the pump, before
// a hang-up, at the end, and none once the line saw the hang-up signal.
TEST_F(Lines, UartBytesInTheQueueCountForWhatTheLineDoesNext) {
    using U = UartOn::U;
    struct Case {
        const char* what;
        void (*act)(FdLine&, UartOn&);
        const char* at_caller;
    };
    const Case cases[] = {
        {"the pump", [](FdLine& l, UartOn&) { l.pump(); }, "last words"},
        {"the idle wait",
         [](FdLine& l, UartOn&) {
             std::vector<pollfd> fds;
             l.add_poll_fds(fds);
             ASSERT_EQ(fds.size(), 1u);
             EXPECT_TRUE(fds[0].events & POLLOUT);
             l.finish();
         },
         "last words"},
        {"DTR dropped", [](FdLine&, UartOn& p) { p.uart.write_register(U::kMcr, U::kMcrOut2); },
         "last words"},
        {"the end of the program", [](FdLine& l, UartOn&) { l.finish(); }, "last words"},
        {"the hang-up signal",
         [](FdLine& l, UartOn& p) {
             host::line_signal_hang_up();
             l.pump();
             for (char c : std::string(" and more"))
                 p.uart.write_register(U::kThr, uint8_t(c));
             l.finish();
         },
         "last words"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SocketPair pair;
        FdLine line(pair.options());
        UartOn port(line);
        EXPECT_EQ(port.send(line, pair.caller, "last words"), "");
        c.act(line, port);
        EXPECT_EQ(read_some(pair.caller, 100, 200), c.at_caller);
        host::line_reset_hang_up();
    }
}

// The UART's bytes wait in the line's queue until the line pumps (the host's service or
// idle wait), and then leave together, whatever the pause before them.
TEST_F(Lines, UartBytesLeaveTogetherAtTheLinesPump) {
    SocketPair pair;
    FdLine line(pair.options());
    UartOn port(line);
    port.send(line, pair.caller, "ab");
    EXPECT_EQ(read_some(pair.caller, 100, 0), "");
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    port.send(line, pair.caller, std::string(100, 'c'));
    EXPECT_EQ(read_some(pair.caller, 200, 0), "");
    line.pump();
    EXPECT_EQ(read_some(pair.caller, 102), "ab" + std::string(100, 'c'));
}

// What a quiet line's wake asks for: the door's bytes written, the caller's input left in the
// kernel for the next pump.
TEST_F(Lines, WriteOutSendsTheDoorsBytesAndReadsNothing) {
    SocketPair pair;
    FdLine line(pair.options());
    write_all(pair.caller, "key");
    line.send('a');
    line.send('b');
    line.write_out();
    EXPECT_EQ(read_some(pair.caller, 2), "ab");
    int available = 0;
    ioctl(pair.line_end, FIONREAD, &available);
    EXPECT_EQ(available, 3);
    EXPECT_EQ(receive_all(line, 3), "key");
}

// ---- Making lines from their text ----

TEST(LineDescriptions, TextNamesTheLine) {
    using Kind = host::LineDescription::Kind;
    const struct {
        const char* text;
        Kind kind;
        int fd;
        const char* host;
        const char* port;
        const char* device;
    } cases[] = {
        {"stdio", Kind::stdio, -1, "", "", ""},
        {"pty", Kind::pty, -1, "", "", ""},
        {"fd:3", Kind::fd, 3, "", "", ""},
        {"telnet-fd:0", Kind::telnet_fd, 0, "", "", ""},
        {"telnet-server:4", Kind::telnet_server, 4, "", "", ""},
        {"rlogin-server:5", Kind::rlogin_server, 5, "", "", ""},
        {"tcp:127.0.0.1:2323", Kind::tcp, -1, "127.0.0.1", "2323", ""},
        {"telnet::23", Kind::telnet, -1, "", "23", ""},
        {"telnet:*:23", Kind::telnet, -1, "*", "23", ""},
        {"tcp:[::1]:0", Kind::tcp, -1, "[::1]", "0", ""},
        {"serial:/dev/ttyS0", Kind::serial, -1, "", "", "/dev/ttyS0"},
        {"connect:127.0.0.1:2323", Kind::connect, -1, "127.0.0.1", "2323", ""},
        {"telnet-connect:[::1]:23", Kind::telnet_connect, -1, "[::1]", "23", ""},
    };
    for (const auto& c : cases) {
        std::string error;
        const auto desc = host::parse_line_description(c.text, error);
        ASSERT_TRUE(desc) << c.text << ": " << error;
        EXPECT_EQ(desc->kind, c.kind) << c.text;
        EXPECT_EQ(desc->fd, c.fd) << c.text;
        EXPECT_EQ(desc->host, c.host) << c.text;
        EXPECT_EQ(desc->port, c.port) << c.text;
        EXPECT_EQ(desc->device, c.device) << c.text;
    }
}

// DOOR32.SYS's handle as it is, or telnet's; ",utf8" after either.
TEST(LineDescriptions, Door32TakesTelnetAndUtf8) {
    const struct {
        const char* text;
        bool telnet, utf8;
    } cases[] = {{"door32", false, false},
                 {"door32,telnet", true, false},
                 {"door32,utf8", false, true},
                 {"door32,telnet,utf8", true, true}};
    for (const auto& c : cases) {
        std::string error;
        const auto desc = host::parse_line_description(c.text, error);
        ASSERT_TRUE(desc) << c.text << ": " << error;
        EXPECT_EQ(desc->kind, host::LineDescription::Kind::door32) << c.text;
        EXPECT_EQ(desc->telnet, c.telnet) << c.text;
        EXPECT_EQ(desc->utf8, c.utf8) << c.text;
    }
    std::string error;
    for (const char* text : {"door32,utf8,telnet", "fd:3,telnet", "door32,Telnet", "door32,"})
        EXPECT_FALSE(host::parse_line_description(text, error)) << text;
}

TEST(LineDescriptions, BadTextIsRefusedWithAReason) {
    for (const char* text : {"",
                             "tty",
                             "fd:",
                             "fd:x",
                             "fd:-1",
                             "fd:3x",
                             "telnet-fd:",
                             "tcp:localhost",
                             "tcp:localhost:",
                             "tcp:h:65536",
                             "tcp:h:23x",
                             "telnet:h:-1",
                             "serial:",
                             "STDIO",
                             "stdio ",
                             "connect::23",
                             "connect:*:23",
                             "connect:h",
                             "telnet-connect:h:x",
                             "fd:-0",
                             "telnet:h:-0",
                             "tcp:h:+23"}) {
        std::string error;
        EXPECT_FALSE(host::parse_line_description(text, error)) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
}

TEST(LineDescriptions, LinesThatCannotOpenSayWhy) {
    const int closed = open("/dev/null", O_RDONLY);
    close(closed);
    std::string unused_port;  // a loopback port nothing listens on any more
    {
        ListeningHost gone;
        unused_port = gone.port;
    }
    const struct {
        std::string text;
        std::string message;
    } cases[] = {
        {"fd:" + std::to_string(closed), "--com2=fd:" + std::to_string(closed) + ": descriptor " +
                                             std::to_string(closed) + " is not open"},
        {"serial:/nonexistent/tty",
         "--com2=serial:/nonexistent/tty: cannot open /nonexistent/tty: No such file or "
         "directory"},
        {"serial:/dev/null", "--com2=serial:/dev/null: /dev/null is not a terminal device"},
        {"tcp:nonexistent.invalid:23", "--com2=tcp:nonexistent.invalid:23: cannot resolve"},
        {"modem", "--com2=modem: not a line"},
        {"telnet-server:systemd", "--com2=telnet-server:systemd: no socket was handed over"},
        {"connect:127.0.0.1:" + unused_port, "--com2=connect:127.0.0.1:" + unused_port +
                                                 ": cannot connect to 127.0.0.1:" + unused_port +
                                                 ": Connection refused"},
        {"telnet-connect:nonexistent.invalid:23",
         "--com2=telnet-connect:nonexistent.invalid:23: cannot resolve"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_EQ(host::make_line(2, c.text, error), nullptr) << c.text;
        EXPECT_TRUE(error.starts_with(c.message)) << error;
    }
}

TEST(LineDescriptions, LinesOnStandardDescriptorsAreKnown) {
    std::string error;
    EXPECT_TRUE(host::line_uses_fd(*host::parse_line_description("stdio", error), 0));
    EXPECT_TRUE(host::line_uses_fd(*host::parse_line_description("stdio", error), 1));
    EXPECT_TRUE(host::line_uses_fd(*host::parse_line_description("fd:1", error), 1));
    EXPECT_FALSE(host::line_uses_fd(*host::parse_line_description("fd:5", error), 0));
    EXPECT_FALSE(host::line_uses_fd(*host::parse_line_description("pty", error), 0));
}

// Every port's text is read before any line opens: a bad COM2 leaves COM1's tcp: line
// unopened instead of waiting for a caller that would never get a door.
TEST(LineSets, BadTextOnAnyPortOpensNoLine) {
    std::FILE* messages = std::tmpfile();
    host::LineSet lines;
    std::string error;
    EXPECT_FALSE(lines.open({"tcp:127.0.0.1:0", "modem", "", ""}, error, messages));
    EXPECT_TRUE(error.starts_with("--com2=modem: not a line")) << error;
    EXPECT_EQ(lines.line(1), nullptr);
    EXPECT_EQ(std::ftell(messages), 0);  // no "waiting for a caller"
    std::fclose(messages);
}

TEST(LineSets, PortsWithoutTextAreUnattachedAndTheLinesAreWaitedOnTogether) {
    SocketPair pair;
    host::LineSet lines;
    std::string error;
    ASSERT_TRUE(lines.open({"", "", "fd:" + std::to_string(pair.line_end), ""}, error)) << error;
    for (int com : {1, 2, 4}) {
        EXPECT_NE(dynamic_cast<host::UnattachedLine*>(lines.line(com)), nullptr) << com;
    }
    host::Line& line = *lines.line(3);
    std::vector<pollfd> fds;
    lines.add_poll_fds(fds);
    ASSERT_EQ(fds.size(), 1u);
    EXPECT_EQ(fds[0].fd, pair.line_end);
    write_all(pair.caller, "k");
    ASSERT_EQ(poll(fds.data(), fds.size(), 30000), 1);
    lines.pump();
    uint8_t byte = 0;
    EXPECT_TRUE(line.receive(byte));
    EXPECT_EQ(byte, 'k');
    line.send('z');
    lines.finish();
    EXPECT_EQ(read_some(pair.caller, 1), "z");
    EXPECT_FALSE(line.dcd());
    EXPECT_GE(fcntl(pair.line_end, F_GETFD), 0);  // an inherited descriptor stays the BBS's
    close(pair.line_end);
}

TEST(UnattachedPort, WarnsOnceWhenTheDoorRaisesDtr) {
    std::FILE* warnings = std::tmpfile();
    host::UnattachedLine line(3, warnings);
    line.set_control(false, false);
    EXPECT_FALSE(line.warned());
    line.set_control(true, true);
    line.set_control(false, true);
    line.set_control(true, true);
    EXPECT_TRUE(line.cts());
    EXPECT_FALSE(line.dcd());
    std::rewind(warnings);
    char text[256] = "";
    std::string all;
    while (std::fgets(text, sizeof text, warnings))
        all += text;
    std::fclose(warnings);
    EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 1);
    EXPECT_NE(all.find("COM3"), std::string::npos) << all;
    EXPECT_NE(all.find("--com3=LINE"), std::string::npos) << all;
}

}  // namespace
