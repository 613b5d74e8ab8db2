// A UTF-8 caller: the door's code page 437 out as UTF-8 with control bytes and escape
// sequences as they were, and the caller's UTF-8 in as code page 437, split and malformed
// sequences included; through a line whose stage it is.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <deque>
#include <memory>
#include <string>

#include "host/lines/line_factory.h"
#include "host/lines/line_fd.h"
#include "host/lines/line_utf8.h"

namespace {

std::string out_utf8(std::string_view cp437) {
    std::string out;
    for (char c : cp437)
        host::cp437_to_utf8_byte(uint8_t(c), out);
    return out;
}

std::string in_cp437(std::string_view utf8) {
    host::Utf8ToCp437 decoder;
    std::deque<uint8_t> out;
    for (char c : utf8)
        host::utf8_to_cp437_byte(decoder, uint8_t(c), out);
    return std::string(out.begin(), out.end());
}

TEST(LineUtf8, OutgoingCodePage437) {
    const std::pair<std::string, std::string> cases[] = {
        {"\xc9\xcd\xcd\xbb", "╔══╗"},
        {"\xb3\xba\xc4\xc5\xda\xbf\xc0\xd9", "│║─┼┌┐└┘"},
        {"\xb0\xb1\xb2\xdb\xdc\xdd\xde\xdf", "░▒▓█▄▌▐▀"},
        {"\x80\x81\x82\xe1\xe3\xf8\xfb\xfd\xfe\xff", "Çüéßπ°√²■\u00a0"},
        {"Plain text 0123 ~", "Plain text 0123 ~"},
        // Control bytes stay controls (no smiley for 1, no house for DEL)...
        {std::string("\x00\x01\x07\x08\t\n\r\x0c\x1a\x7f", 10),
         std::string("\x00\x01\x07\x08\t\n\r\x0c\x1a\x7f", 10)},
        // ...and escape sequences go byte for byte, around converted text.
        {"\x1b[1;33;44m\xdb\x1b[0m\x1b[2J\x1b[10;5H\xc4",
         "\x1b[1;33;44m█\x1b[0m\x1b[2J\x1b[10;5H─"},
    };
    for (const auto& [cp437, utf8] : cases) {
        SCOPED_TRACE(utf8);
        EXPECT_EQ(out_utf8(cp437), utf8);
    }
}

TEST(LineUtf8, IncomingUtf8) {
    const std::pair<std::string, std::string> cases[] = {
        {"hello\r", "hello\r"},
        {std::string("\x00\x1b[A\x7f", 5), std::string("\x00\x1b[A\x7f", 5)},
        {"é ü Ç ß ½ £", "\x82 \x81 \x80 \xe1 \xab \x9c"},
        {"╔═╗█░", "\xc9\xcd\xbb\xdb\xb0"},
        {"€ 漢 😀", "? ? ?"},           // no code page 437 form
        {"☺♥⌂", "???"},                // pictures of control codes are not controls
        {"\x80x", "?x"},               // a stray continuation byte
        {"\xc3x", "?x"},               // a sequence broken off by ASCII
        {"\xe2\x95x", "?x"},           // broken off after two of three bytes
        {"\xc3\xc3\xa9", "?\x82"},     // a new lead byte breaks the one before
        {"\xe0x\xc3\x87", "?x\x80"},   // the next sequence has the usual ranges again
        {"\xc0\xaf\xf5\xff", "????"},  // bytes UTF-8 never uses
        {"\xe0\x80\xaf", "???"},       // an overlong form: each bad part one "?"
        {"\xed\xa0\x80", "???"},       // a surrogate
        {"\xf4\x90\x80\x80", "????"},  // above U+10FFFF
    };
    for (const auto& [utf8, cp437] : cases) {
        SCOPED_TRACE(utf8);
        EXPECT_EQ(in_cp437(utf8), cp437);
    }
}

TEST(LineUtf8, ASequenceSplitBetweenReadsIsJoined) {
    host::Utf8ToCp437 decoder;
    std::deque<uint8_t> out;
    host::utf8_to_cp437_byte(decoder, 0xE2, out);
    host::utf8_to_cp437_byte(decoder, 0x95, out);
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(decoder.pending());
    host::utf8_to_cp437_byte(decoder, 0x94, out);  // U+2554
    EXPECT_EQ(std::string(out.begin(), out.end()), "\xc9");
    EXPECT_FALSE(decoder.pending());
}

// A pair of connected sockets: the door's end and the caller's.
struct SocketPair {
    int door = -1, caller = -1;
    SocketPair() {
        int fds[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        door = fds[0];
        caller = fds[1];
    }
    ~SocketPair() {
        close(door);
        close(caller);
    }
    void write(std::string_view bytes) const {
        EXPECT_EQ(::write(caller, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }
    std::string read() const {
        char buffer[64];
        const ssize_t n = recv(caller, buffer, sizeof buffer, MSG_DONTWAIT);
        return n > 0 ? std::string(buffer, size_t(n)) : std::string();
    }
};

TEST(LineUtf8, TheUtf8StageJoinsACharacterSplitBetweenReads) {
    SocketPair pair;
    host::Codecs codecs;
    codecs.push_back(std::make_unique<host::Utf8Codec>());
    host::FdLine line({.in_fd = pair.door, .out_fd = pair.door}, std::move(codecs));
    line.send(0xC4);
    line.pump();
    EXPECT_EQ(pair.read(), "─");

    pair.write("a\xe2\x95");  // the rest of the character has not come yet
    line.pump();
    uint8_t byte = 0;
    ASSERT_TRUE(line.receive(byte));
    EXPECT_EQ(byte, 'a');
    EXPECT_FALSE(line.receive(byte));
    pair.write("\x9d");
    line.pump();
    ASSERT_TRUE(line.receive(byte));
    EXPECT_EQ(byte, 0xBC);  // ╝
    line.finish();
}

TEST(LineUtf8, TheOptionWrapsEveryKindOfLine) {
    std::string error;
    for (const char* text :
         {"stdio,utf8", "fd:3,utf8", "telnet-fd:3,utf8", "tcp:*:23,utf8",
          "telnet:localhost:2323,utf8", "pty,utf8", "serial:/dev/ttyS0,utf8", "door32,utf8"}) {
        SCOPED_TRACE(text);
        auto desc = host::parse_line_description(text, error);
        ASSERT_TRUE(desc) << error;
        EXPECT_TRUE(desc->utf8);
    }
    auto plain = host::parse_line_description("fd:3", error);
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->utf8);
    EXPECT_FALSE(host::parse_line_description("fd:3,latin1", error));
    EXPECT_FALSE(host::parse_line_description(",utf8", error));
}

}  // namespace
