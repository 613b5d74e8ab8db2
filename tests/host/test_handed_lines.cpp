// The lines a door asks for at run time: attached in place of COM1's placeholder, kept when
// --com1 named a line of its own, wrapped for UTF-8 when the placeholder says so, and only
// inherited sockets and terminals counted as the caller's handles.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "host/lines/handed_lines.h"
#include "host/lines/line_fd.h"
#include "host/lines/line_set.h"
#include "host/lines/line_utf8.h"
#include "host/lines/socket_activation.h"
#include "pc/machine.h"

namespace {

struct SocketPair {
    int door = -1, caller = -1;
    SocketPair() {
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) == 0) {
            door = fds[0];
            caller = fds[1];
        }
    }
    ~SocketPair() {
        close(door);
        close(caller);
    }
    std::string read_caller() {
        char buffer[256];
        ssize_t n = recv(caller, buffer, sizeof buffer, MSG_DONTWAIT);
        return n > 0 ? std::string(buffer, size_t(n)) : std::string();
    }
};

std::string send_through(host::Line& line, std::string_view bytes, SocketPair& pair) {
    for (char c : bytes)
        line.send(uint8_t(c));
    line.pump();
    return pair.read_caller();
}

// The handle's bytes go as they are unless the placeholder says the handle speaks telnet.
TEST(HandedLines, TheDoorsLineReplacesThePlaceholder) {
    const struct {
        std::string placeholder;
        std::string sent;  // for "A\xff"
    } cases[] = {{"", "A\xff"}, {"door32", "A\xff"}, {"door32,telnet", "A\xff\xff"}};
    for (const auto& [placeholder, sent] : cases) {
        SCOPED_TRACE(placeholder);
        SocketPair pair;
        pc::Machine machine;
        host::LineSet lines;
        std::string error;
        ASSERT_TRUE(lines.open({placeholder, "", "", ""}, error, stderr)) << error;
        lines.attach(machine);
        host::HandedLines handed(lines, {placeholder, "", "", ""}, {pair.door});
        bool attached = false, terminal = true;
        handed.on_attach([&](bool uses_terminal) {
            attached = true;
            terminal = uses_terminal;
        });
        EXPECT_TRUE(handed.handle_open(pair.door));
        const std::string description = "fd:" + std::to_string(pair.door);
        ASSERT_TRUE(handed.attach_line(machine, 1, description));
        EXPECT_TRUE(attached);
        EXPECT_FALSE(terminal);
        EXPECT_EQ(machine.line(1), lines.line(1));
        EXPECT_TRUE(lines.line(1)->dcd());
        EXPECT_EQ(send_through(*lines.line(1), "A\xff", pair), sent);
        // A second request keeps the line now attached.
        host::Line* line = lines.line(1);
        EXPECT_TRUE(handed.attach_line(machine, 1, "stdio"));
        EXPECT_EQ(lines.line(1), line);
        lines.finish();
    }
}

TEST(HandedLines, ALineNamedOnTheCommandLineStays) {
    SocketPair named, handed_pair;
    pc::Machine machine;
    host::LineSet lines;
    std::string error;
    const std::string text = "fd:" + std::to_string(named.door);
    ASSERT_TRUE(lines.open({text, "", "", ""}, error, stderr)) << error;
    lines.attach(machine);
    host::Line* line = lines.line(1);
    host::HandedLines handed(lines, {text, "", "", ""}, {handed_pair.door});
    bool attached = false;
    handed.on_attach([&](bool) { attached = true; });
    EXPECT_TRUE(handed.attach_line(machine, 1, "telnet-fd:" + std::to_string(handed_pair.door)));
    EXPECT_FALSE(attached);
    EXPECT_EQ(lines.line(1), line);
    EXPECT_EQ(machine.line(1), line);
    lines.finish();
}

TEST(HandedLines, AUtf8PlaceholderWrapsTheLine) {
    SocketPair pair;
    pc::Machine machine;
    host::LineSet lines;
    std::string error;
    ASSERT_TRUE(lines.open({"door32,utf8", "", "", ""}, error, stderr)) << error;
    lines.attach(machine);
    host::HandedLines handed(lines, {"door32,utf8", "", "", ""}, {pair.door});
    ASSERT_TRUE(handed.attach_line(machine, 1, "fd:" + std::to_string(pair.door)));
    auto* fd_line = dynamic_cast<host::FdLine*>(lines.line(1));
    ASSERT_NE(fd_line, nullptr);
    EXPECT_NE(fd_line->codecs().find<host::Utf8Codec>(), nullptr);
    EXPECT_EQ(send_through(*lines.line(1), "\xc9\xcd\xbb", pair), "╔═╗");
    lines.finish();
}

// Only an inherited descriptor that is still open and is a socket or a terminal is a
// caller's line; an inherited one of another kind is refused with a message.
TEST(HandedLines, OnlyInheritedSocketsAndTerminalsAreHandles) {
    SocketPair pair, not_inherited;
    const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    std::FILE* file = tmpfile();
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    struct Case {
        const char* what;
        int handle;
        bool line;
        bool message;
    } cases[] = {
        {"a socket", pair.door, true, false},
        {"a terminal", terminal, true, false},
        {"a regular file", fileno(file), false, true},
        {"a pipe", pipe_fds[1], false, true},
        {"inherited, but closed since", 999, false, false},
        {"opened by the host, not inherited", not_inherited.door, false, false},
        {"no handle", -1, false, false},
    };
    pc::Machine machine;
    host::LineSet lines;
    std::FILE* messages = tmpfile();
    host::HandedLines handed(lines, {}, {pair.door, terminal, fileno(file), pipe_fds[1], 999},
                             messages);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const long before = std::ftell(messages);
        EXPECT_EQ(handed.handle_open(c.handle), c.line);
        std::fflush(messages);
        EXPECT_EQ(std::ftell(messages) > before, c.message);
    }
    EXPECT_TRUE(host::open_descriptors().count(not_inherited.door));
    std::fclose(messages);
    std::fclose(file);
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    close(terminal);
}

// With no list given, the handles are the descriptors inherited: open and not close-on-exec,
// as the host opens every descriptor of its own.
TEST(HandedLines, InheritedDescriptorsAreTheOpenOnesThatAreNotCloseOnExec) {
    SocketPair left_open;
    int own[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, own), 0);
    host::LineSet lines;
    host::HandedLines handed(lines, {});
    const int closed = dup(left_open.caller);
    close(closed);
    const struct {
        const char* what;
        int fd;
        bool inherited;
    } cases[] = {
        {"left open by the program that started this one", left_open.door, true},
        {"opened close-on-exec, as the host opens its own", own[0], false},
        {"closed", closed, false},
        {"no descriptor", -1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(host::inherited_descriptor(c.fd), c.inherited);
        EXPECT_EQ(handed.handle_open(c.fd), c.inherited);
    }
    close(own[0]);
    close(own[1]);
}

// The socket socket activation handed over is marked close-on-exec when a line takes it (the
// programs the door starts must not), and is still a handle the door inherited.
TEST(HandedLines, TheActivatedSocketStaysInheritedOnceMarkedCloseOnExec) {
    SocketPair call;
    const pid_t pid = fork();
    if (pid == 0) {
        if (dup2(call.door, host::kListenFdsStart) != host::kListenFdsStart) _exit(10);
        setenv("LISTEN_PID", std::to_string(getpid()).c_str(), 1);
        setenv("LISTEN_FDS", "1", 1);
        std::string error;
        if (host::activated_socket(error) != host::kListenFdsStart) _exit(11);
        if ((fcntl(host::kListenFdsStart, F_GETFD) & FD_CLOEXEC) == 0) _exit(12);
        _exit(host::inherited_descriptor(host::kListenFdsStart) ? 0 : 13);
    }
    int status = -1;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(HandedLines, RequestsForOtherLinesOrClosedHandlesFail) {
    pc::Machine machine;
    host::LineSet lines;
    std::string error;
    ASSERT_TRUE(lines.open({"", "", "", ""}, error, stderr));
    lines.attach(machine);
    std::FILE* messages = tmpfile();
    host::HandedLines handed(lines, {}, {}, messages);
    EXPECT_FALSE(handed.attach_line(machine, 1, "tcp:127.0.0.1:1"));
    EXPECT_FALSE(handed.attach_line(machine, 1, "fd:987"));
    EXPECT_FALSE(handed.attach_line(machine, 5, "stdio"));
    std::fclose(messages);
    lines.finish();
}

TEST(HandedLines, ALocalCallerIsTheSysopAtTheConsoleOrTheLineNamedForThePort) {
    SocketPair named;
    const std::string text = "fd:" + std::to_string(named.door);
    struct Case {
        std::string com1;
        bool sysop_console;
        bool attached;
    } cases[] = {{"", true, false}, {text, true, false}, {text, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.com1 + (c.sysop_console ? " sysop console" : ""));
        pc::Machine machine;
        host::LineSet lines;
        std::string error;
        ASSERT_TRUE(lines.open({c.com1, "", "", ""}, error, stderr)) << error;
        lines.attach(machine);
        host::Line* line = lines.line(1);
        host::HandedLines handed(lines, {c.com1, "", "", ""}, {});
        handed.set_sysop_console(c.sysop_console);
        EXPECT_EQ(handed.attach_local_caller(machine, 1), c.attached);
        EXPECT_EQ(lines.line(1), line);  // --com1's line, or the placeholder, stays
        lines.finish();
    }
}

// What stdio_unfit_for_caller says with standard input and output made `in` and `out` in a
// child process: "pipe", "null" (/dev/null) or "closed".
std::string unfit_with(const std::string& in, const std::string& out) {
    int report[2];
    if (pipe(report) != 0) return "no pipe";
    pid_t pid = fork();
    if (pid == 0) {
        close(report[0]);
        for (int fd : {0, 1}) {
            const std::string& kind = fd == 0 ? in : out;
            int pair[2];
            if (kind == "null") {
                dup2(open("/dev/null", O_RDWR | O_CLOEXEC), fd);
            } else if (kind == "pipe" && pipe2(pair, O_CLOEXEC) == 0) {
                dup2(pair[fd == 0 ? 0 : 1], fd);
            }
        }
        // Closed last: a pipe made after a close would take its number.
        if (in == "closed") close(0);
        if (out == "closed") close(1);
        const std::string why = host::stdio_unfit_for_caller();
        ssize_t written = write(report[1], why.data(), why.size());
        _exit(written == ssize_t(why.size()) ? 0 : 1);
    }
    close(report[1]);
    std::string why;
    char buffer[256];
    for (ssize_t n; (n = read(report[0], buffer, sizeof buffer)) > 0;)
        why.append(buffer, size_t(n));
    close(report[0]);
    waitpid(pid, nullptr, 0);
    return why;
}

TEST(HandedLines, StandardInputAndOutputCarryACallerUnlessClosedOrTheNullDevice) {
    struct Case {
        const char* in;
        const char* out;
        const char* why;
    } cases[] = {
        {"pipe", "pipe", ""},
        {"null", "pipe", "standard input is /dev/null"},
        {"pipe", "null", "standard output is /dev/null"},
        {"closed", "pipe", "standard input is not open"},
        {"pipe", "closed", "standard output is not open"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(unfit_with(c.in, c.out), c.why) << c.in << " " << c.out;
}

}  // namespace
