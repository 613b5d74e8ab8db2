// The lines a door asks for at run time: attached in place of COM1's placeholder, kept when
// --com1 named a line of its own, wrapped for UTF-8 when the placeholder says so, and only
// inherited descriptors counted as open handles.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "host/handed_lines.h"
#include "host/line_set.h"
#include "host/line_utf8.h"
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

TEST(HandedLines, TheDoorsLineReplacesThePlaceholder) {
    for (const std::string placeholder : {"", "door32"}) {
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
        const std::string description = "telnet-fd:" + std::to_string(pair.door);
        ASSERT_TRUE(handed.attach_line(machine, 1, description));
        EXPECT_TRUE(attached);
        EXPECT_FALSE(terminal);
        EXPECT_EQ(machine.line(1), lines.line(1));
        EXPECT_TRUE(lines.line(1)->dcd());
        // Telnet: 0xFF doubled on the way out.
        EXPECT_EQ(send_through(*lines.line(1), "A\xff", pair), "A\xff\xff");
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
    EXPECT_NE(dynamic_cast<host::Utf8Line*>(lines.line(1)), nullptr);
    EXPECT_EQ(send_through(*lines.line(1), "\xc9\xcd\xbb", pair), "╔═╗");
    lines.finish();
}

TEST(HandedLines, OnlyInheritedOpenDescriptorsAreHandles) {
    SocketPair pair;
    pc::Machine machine;
    host::LineSet lines;
    host::HandedLines handed(lines, {}, {0, 1, 2, 999});
    EXPECT_TRUE(handed.handle_open(0));
    EXPECT_FALSE(handed.handle_open(pair.door));  // opened by the host, not inherited
    EXPECT_FALSE(handed.handle_open(999));        // inherited, but closed since
    EXPECT_FALSE(handed.handle_open(-1));
    EXPECT_TRUE(host::open_descriptors().count(pair.door));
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

}  // namespace
