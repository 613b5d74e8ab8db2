/*
 * Tests a caller's web connection from its first HTTP bytes to its close. Request heads are read
 * and answered with an upgrade or a refusal, then client frames are decoded into the caller's
 * bytes plus the replies owed, and the door's bytes are encoded into server frames. These steps
 * are mostly tables of cases run by one parameterised test each, on byte strings without a socket.
 * The last tests use socket pairs to check how a whole line ends and how a missing page file is
 * reported. The hang-up signal is shared by the process, so the line fixture resets it after each
 * call.
 */
#include "host/lines/websocket.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "host/lines/http_request.h"
#include "host/lines/line_fd.h"
#include "host/lines/line_websocket.h"

namespace {

using host::http::RequestReader;
using host::websocket::FrameDecoder;
using host::websocket::Subprotocol;

std::vector<uint8_t> bytes(const std::string& text) {
    return {text.begin(), text.end()};
}
std::string text(const std::vector<uint8_t>& b) {
    return {b.begin(), b.end()};
}

// Gives the whole head to the reader in one feed; a head that is incomplete or refused shows only
// in the returned reader's state.
RequestReader read_request(const std::string& head) {
    RequestReader reader;
    reader.feed(bytes(head));
    return reader;
}

// Ends after its last field, without the empty line, so that cases can append fields; the test
// adds the final line end. Connection holds a list on purpose: Upgrade must be found as one token
// among others.
const std::string kGood =
    "GET / HTTP/1.1\r\nHost: bbs.example.org\r\nUpgrade: websocket\r\nConnection: keep-alive, "
    "Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n";

struct UpgradeCase {
    const char* name;
    std::string head;
    int status;  // 101 accepted
    Subprotocol protocol = Subprotocol::none;
    // The origins allowed to connect. An empty list lets a request without an Origin through,
    // while a list with entries refuses it.
    std::vector<std::string> origins = {};
};

class WebSocketUpgrade : public testing::TestWithParam<UpgradeCase> {};

TEST_P(WebSocketUpgrade, AnswersTheRequest) {
    const UpgradeCase& c = GetParam();
    const RequestReader reader = read_request(c.head + "\r\n");
    // Fatal, because the request is only complete once the reader is done; the cases test the
    // answer to a well-formed head, not its parsing.
    ASSERT_EQ(reader.state(), RequestReader::State::done) << reader.reason();
    const auto h = host::websocket::answer_upgrade(reader.request(), {c.origins});
    EXPECT_EQ(h.accepted, c.status == 101);
    // The space after the number makes the whole status code match, not just its beginning.
    EXPECT_TRUE(h.response.starts_with("HTTP/1.1 " + std::to_string(c.status) + " ")) << h.response;
    EXPECT_EQ(h.protocol, c.protocol);
    if (c.status == 101) {
        // RFC 6455's own example key and answer.
        EXPECT_NE(h.response.find("\r\nSec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n"),
                  std::string::npos);
        // The accepting response must end with its empty line and nothing after it, since the next
        // bytes on the connection are frames.
        EXPECT_TRUE(h.response.ends_with("\r\n\r\n"));
    }
}

// Of the offered subprotocols the first known one wins: "chat, plain, binary" gives plain, and
// "chat" alone is still accepted, with none. The short key's 16 base64 characters with two pads
// hold 10 bytes, where the protocol wants 16. "post" replaces the first three letters of the good
// head. The allowed origin differs from the listed one only in letter case and still matches.
INSTANTIATE_TEST_SUITE_P(
    Cases, WebSocketUpgrade,
    testing::Values(
        UpgradeCase{"good", kGood, 101},
        UpgradeCase{"binary", kGood + "Sec-WebSocket-Protocol: binary\r\n", 101,
                    Subprotocol::binary},
        UpgradeCase{"plain_first_known", kGood + "Sec-WebSocket-Protocol: chat, plain, binary\r\n",
                    101, Subprotocol::plain},
        UpgradeCase{"unknown_protocol", kGood + "Sec-WebSocket-Protocol: chat\r\n", 101},
        UpgradeCase{"tokens_any_case",
                    "GET / HTTP/1.1\r\nHost: h\r\nUpgrade: WebSocket\r\nConnection: upgrade\r\n"
                    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n",
                    101},
        UpgradeCase{"missing_key",
                    "GET / HTTP/1.1\r\nHost: h\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                    "Sec-WebSocket-Version: 13\r\n",
                    400},
        UpgradeCase{"short_key",
                    "GET / HTTP/1.1\r\nHost: h\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                    "Sec-WebSocket-Key: dGhlIHNhbXBsZQ==\r\nSec-WebSocket-Version: 13\r\n",
                    400},
        UpgradeCase{"wrong_version",
                    "GET / HTTP/1.1\r\nHost: h\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 8\r\n",
                    426},
        UpgradeCase{"no_host",
                    "GET / HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n",
                    400},
        UpgradeCase{"post", "POST" + kGood.substr(3), 400},
        UpgradeCase{"origin_allowed",
                    kGood + "Origin: https://BBS.example.org\r\n",
                    101,
                    Subprotocol::none,
                    {"https://bbs.example.org"}},
        UpgradeCase{"origin_refused",
                    kGood + "Origin: https://evil.example\r\n",
                    403,
                    Subprotocol::none,
                    {"https://bbs.example.org"}},
        UpgradeCase{"origin_missing", kGood, 403, Subprotocol::none, {"https://bbs.example.org"}}),
    [](const auto& info) { return std::string(info.param.name); });

struct HeadCase {
    const char* name;
    std::string head;
    RequestReader::State state;
    // Stays 0 unless the head is refused, so it also shows that reading and done set no error.
    int status = 0;
};

class HttpHead : public testing::TestWithParam<HeadCase> {};

TEST_P(HttpHead, IsReadOrRefused) {
    const HeadCase& c = GetParam();
    // Whole, and a byte at a time: the same outcome.
    const RequestReader whole = read_request(c.head);
    // Line ends and field names are cut at every byte here, so the reader must keep its place
    // between feeds. Bytes that follow a refusal are still fed and must not change the state or
    // the status.
    RequestReader bytewise;
    for (const char ch : c.head)
        bytewise.feed(std::vector<uint8_t>{uint8_t(ch)});
    // The cast gives both pointers one type; a braced list of a const and a non-const pointer
    // would not deduce.
    for (const RequestReader* reader : {&whole, static_cast<const RequestReader*>(&bytewise)}) {
        EXPECT_EQ(reader->state(), c.state) << reader->reason();
        EXPECT_EQ(reader->status(), c.status);
    }
}

// A line may end in a bare LF, but a CR without LF is refused. A head without its empty line is
// not an error, only unfinished. Refusals have their own codes: 505 for another HTTP version, 431
// for a head too large, here by a field of 9000 bytes, and 400 for bad syntax such as a folded
// field.
INSTANTIATE_TEST_SUITE_P(
    Cases, HttpHead,
    testing::Values(
        HeadCase{"done", "GET /x?y HTTP/1.1\r\nHost: a\r\n\r\n", RequestReader::State::done},
        HeadCase{"bare_lf", "GET / HTTP/1.1\nHost: a\n\n", RequestReader::State::done},
        HeadCase{"unfinished", "GET / HTTP/1.1\r\nHost: a\r\n", RequestReader::State::reading},
        HeadCase{"http2", "GET / HTTP/2.0\r\n\r\n", RequestReader::State::failed, 505},
        HeadCase{"no_target", "GET HTTP/1.1\r\n\r\n", RequestReader::State::failed, 400},
        HeadCase{"folded", "GET / HTTP/1.1\r\nA: b\r\n c\r\n\r\n", RequestReader::State::failed,
                 400},
        HeadCase{"control_byte", "GET / HTTP/1.1\r\nA: b\x01\r\n\r\n", RequestReader::State::failed,
                 400},
        HeadCase{"cr_alone", "GET / HTTP/1.1\rA: b\r\n\r\n", RequestReader::State::failed, 400},
        HeadCase{"oversized", "GET / HTTP/1.1\r\nA: " + std::string(9000, 'x') + "\r\n\r\n",
                 RequestReader::State::failed, 431}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HttpHead, StopsAtTheEmptyLineAndSaysHowMuchItUsed) {
    RequestReader reader;
    const std::string head = "GET / HTTP/1.1\r\nHost: a\r\nX:  two  words \r\n\r\n";
    // The two bytes after the head are not counted as used. They belong to what follows the
    // request, such as a client's first frame, and the caller can only pass them on if the count
    // stops at the head.
    EXPECT_EQ(reader.feed(bytes(head + "\x81\x80")), head.size());
    // Fields are found whatever the case of their names. Blanks around a value go, those inside
    // stay: "  two  words " becomes "two  words".
    EXPECT_EQ(reader.request().field("x"), "two  words");
    EXPECT_EQ(reader.request().field("host"), "a");
}

// A response's head ends its fields with the body's length, except where HTTP forbids one:
// a 204 (the page's favicon) has no body and says no Content-Length (RFC 9110 8.6).
TEST(HttpResponse, SaysTheBodysLengthWhereItMayHaveOne) {
    EXPECT_EQ(host::http::response(200, "A: b\r\n", "hi"),
              "HTTP/1.1 200 OK\r\nA: b\r\nContent-Length: 2\r\n\r\nhi");
    // An empty body still gets a length of 0; without it a client would have to wait for the
    // connection to close.
    EXPECT_EQ(host::http::response(404, "", ""),
              "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
    EXPECT_EQ(host::http::response(204, "A: b\r\n", ""), "HTTP/1.1 204 No Content\r\nA: b\r\n\r\n");
}

// A client frame: masked with a fixed key.
std::string client_frame(uint8_t first, const std::string& payload) {
    // A fixed key keeps the frames the same in every run; the protocol only needs the key to be in
    // the frame.
    const uint8_t key[4] = {0x37, 0xfa, 0x21, 0x3d};
    std::string f(1, char(first));
    // Up to 125 the length fits in the second byte beside the mask bit 0x80. The values 126 and
    // 127 there announce two or eight length bytes, high byte first: 300 is written as 0xFE, 0x01,
    // 0x2C.
    if (payload.size() < 126) {
        f += char(0x80 | payload.size());
    } else if (payload.size() <= 0xFFFF) {
        f += char(0x80 | 126);
        f += char(payload.size() >> 8);
        f += char(payload.size() & 0xFF);
    } else {
        f += char(0x80 | 127);
        for (int shift = 56; shift >= 0; shift -= 8)
            f += char((uint64_t(payload.size()) >> shift) & 0xFF);
    }
    f.append(reinterpret_cast<const char*>(key), 4);
    // Each payload byte is XORed with the key byte at its position modulo 4, so decoding is the
    // same operation again.
    for (size_t i = 0; i < payload.size(); ++i)
        f += char(payload[i] ^ key[i & 3]);
    return f;
}

// The server's close as the client gets it: final, opcode 8, unmasked, two payload bytes with the
// high one first. Code 1000 gives 88 02 03 E8.
std::string close_frame(uint16_t code) {
    return std::string("\x88\x02", 2) + char(code >> 8) + char(code & 0xFF);
}

struct FrameCase {
    const char* name;
    // Everything the client sends, possibly several frames in a row.
    std::string stream;
    std::string data;
    // The raw frames the decoder wants sent back, a pong or a close; empty when nothing is owed.
    std::string reply;
    bool closed;
    const char* failure = nullptr;  // why this side closed, when the client broke the rules
};

class WebSocketFrames : public testing::TestWithParam<FrameCase> {};

TEST_P(WebSocketFrames, YieldTheCallersBytesAndAnswers) {
    const FrameCase& c = GetParam();
    // Split at every offset: the same bytes and answers come out.
    for (size_t split = 0; split <= c.stream.size(); ++split) {
        // A new decoder for each split, while data and reply collect over both calls. The cut
        // falls inside headers, keys and payloads in turn, and at either end one of the calls gets
        // no bytes.
        FrameDecoder decoder;
        std::vector<uint8_t> data, reply;
        decoder.decode(bytes(c.stream.substr(0, split)), data, reply);
        decoder.decode(bytes(c.stream.substr(split)), data, reply);
        EXPECT_EQ(text(data), c.data) << "split at " << split;
        EXPECT_EQ(text(reply), c.reply) << "split at " << split;
        EXPECT_EQ(decoder.closed(), c.closed);
        // A null failure equals only a null one, so a client's regular close must not be given a
        // reason.
        EXPECT_STREQ(decoder.failure(), c.failure);
    }
}

// A final pong (0x8A) of two bytes, repeating the ping's payload unmasked.
const std::string kPong = "\x8a\x02hi";
// In text frames characters up to U+00FF become the byte of that number, U+2591 its code page 437
// byte 0xB0, and one without a counterpart "?". A close is answered with its code but not its
// reason, and frames after it are ignored. Code 0x03ED is 1005, which may not be sent, so the
// answer is 1002. The frame too big is cut to its 14 header bytes (2, 8 of length, 4 of key): the
// length alone refuses it. Bytes before invalid UTF-8 are still delivered.
INSTANTIATE_TEST_SUITE_P(
    Cases, WebSocketFrames,
    testing::Values(
        FrameCase{"binary", client_frame(0x82, "a\xff\x00z"), "a\xff\x00z", "", false},
        FrameCase{"plain_text", client_frame(0x81, "a\xc3\xbf\xc2\x80"), "a\xff\x80", "", false},
        FrameCase{"text_beyond_latin1_as_cp437", client_frame(0x81, "\xe2\x96\x91\xf0\x9f\x98\x80"),
                  "\xb0?", "", false},
        FrameCase{"fragmented_with_ping_between",
                  client_frame(0x02, "ab") + client_frame(0x89, "hi") + client_frame(0x80, "cd"),
                  "abcd", kPong, false},
        FrameCase{"text_split_inside_a_character",
                  client_frame(0x01, "\xc3") + client_frame(0x80, "\xbf"), "\xff", "", false},
        FrameCase{"long_length", client_frame(0x82, std::string(300, 'k')), std::string(300, 'k'),
                  "", false},
        FrameCase{"pong_ignored", client_frame(0x8a, "x") + client_frame(0x82, "y"), "y", "",
                  false},
        FrameCase{
            "close_echoed",
            client_frame(0x88, std::string("\x03\xe8", 2) + "bye") + client_frame(0x82, "late"), "",
            close_frame(1000), true},
        FrameCase{"close_going_away", client_frame(0x88, "\x03\xe9"), "", close_frame(1001), true},
        FrameCase{"close_empty", client_frame(0x88, ""), "", std::string("\x88\x00", 2), true},
        FrameCase{"close_code_reserved", client_frame(0x88, "\x03\xed"), "", close_frame(1002),
                  true, "a close code not allowed"},
        FrameCase{"close_one_byte", client_frame(0x88, "\x03"), "", close_frame(1002), true,
                  "a close frame of one byte"},
        FrameCase{"unmasked", "\x82\x01x", "", close_frame(1002), true, "a frame not masked"},
        FrameCase{"reserved_bit", client_frame(0xc2, "x"), "", close_frame(1002), true,
                  "a frame with reserved bits"},
        FrameCase{"unknown_opcode", client_frame(0x83, "x"), "", close_frame(1002), true,
                  "a frame of an unknown opcode"},
        FrameCase{"continuation_without_start", client_frame(0x80, "x"), "", close_frame(1002),
                  true, "a message's fragments out of order"},
        FrameCase{"new_message_inside_fragments", client_frame(0x02, "a") + client_frame(0x82, "b"),
                  "a", close_frame(1002), true, "a message's fragments out of order"},
        FrameCase{"fragmented_ping", client_frame(0x09, "x"), "", close_frame(1002), true,
                  "a control frame fragmented or over 125 bytes"},
        FrameCase{"control_too_long", client_frame(0x89, std::string(126, 'p')), "",
                  close_frame(1002), true, "a control frame fragmented or over 125 bytes"},
        FrameCase{"frame_too_big",
                  client_frame(0x82, std::string(FrameDecoder::kMaxFrame + 1, 'b')).substr(0, 14),
                  "", close_frame(1009), true, "a frame over 65536 bytes"},
        FrameCase{"invalid_utf8", client_frame(0x81, "a\xc0\xaf"), "a", close_frame(1007), true,
                  "text that is not UTF-8"},
        FrameCase{"utf8_cut_at_message_end", client_frame(0x81, "a\xc3"), "a", close_frame(1007),
                  true, "text that is not UTF-8"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WebSocketFrames, AMessageOverItsBoundEndsTheCall) {
    FrameDecoder decoder;
    std::vector<uint8_t> data, reply;
    // First byte 0x00 is a continuation that is not the last, so the message stays open and grows
    // by the largest allowed frame each time.
    const std::string fragment = client_frame(0x00, std::string(FrameDecoder::kMaxFrame, 'm'));
    // An empty first fragment opens the message; without it the continuations would be refused as
    // out of order.
    decoder.decode(bytes(client_frame(0x02, "")), data, reply);
    // With <= one more fragment is sent once the bound is reached, and that one must end the call.
    // The test of closed() stops the loop at the refusal.
    for (size_t sent = 0; sent <= FrameDecoder::kMaxMessage && !decoder.closed();
         sent += FrameDecoder::kMaxFrame)
        decoder.decode(bytes(fragment), data, reply);
    EXPECT_TRUE(decoder.closed());
    EXPECT_EQ(decoder.close_code(), 1009);
    // Exactly the bound is still delivered, and nothing beyond it.
    EXPECT_EQ(data.size(), FrameDecoder::kMaxMessage);
}

struct EncodeCase {
    const char* name;
    Subprotocol protocol;
    // The bytes before framing, where each value is a code page 437 byte or part of a terminal
    // sequence.
    std::string door;
    std::string wire;
};

class WebSocketEncode : public testing::TestWithParam<EncodeCase> {};

// Server frames carry no mask bit and no key, so the expected wire bytes are just header and
// payload.
TEST_P(WebSocketEncode, FramesTheDoorsBytes) {
    const EncodeCase& c = GetParam();
    std::vector<uint8_t> out;
    host::websocket::encode_data(c.protocol, bytes(c.door), out);
    EXPECT_EQ(text(out), c.wire);
}

// Plain sends a text frame in which each byte is the character of the same number: B0 and 80 take
// two UTF-8 bytes each, so three bytes become a payload of five. 200 needs the two-byte length 00
// C8 after 0x7E, and 70000 (0x11170) the eight-byte one after 0x7F. Literals are split before an
// "a" because it would be read as one more hex digit.
INSTANTIATE_TEST_SUITE_P(
    Cases, WebSocketEncode,
    testing::Values(EncodeCase{"binary", Subprotocol::binary, "a\xff",
                               "\x82\x02"
                               "a\xff"},
                    EncodeCase{"none_is_binary", Subprotocol::none, "\x1b[", "\x82\x02\x1b["},
                    EncodeCase{"plain", Subprotocol::plain, "a\xb0\x80",
                               "\x81\x05"
                               "a\xc2\xb0\xc2\x80"},
                    EncodeCase{"two_byte_length", Subprotocol::binary, std::string(200, 'x'),
                               std::string("\x82\x7e\x00\xc8", 4) + std::string(200, 'x')},
                    EncodeCase{"eight_byte_length", Subprotocol::binary, std::string(70000, 'x'),
                               std::string("\x82\x7f\x00\x00\x00\x00\x00\x01\x11\x70", 10) +
                                   std::string(70000, 'x')}),
    [](const auto& info) { return std::string(info.param.name); });

// The WebSocket as the caller's line: an FdLine with its stage on one end of a socket pair,
// the browser on the other.
struct WebCall {
    // fds[0] is the line's end and is handed over to it; fds[1] is the browser's and is closed
    // here.
    int fds[2] = {-1, -1};
    std::unique_ptr<host::FdLine> line;
    WebCall() {
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        host::Codecs codecs;
        codecs.push_back(
            std::make_unique<host::WebSocketCodec>(Subprotocol::binary, std::vector<uint8_t>{}));
        // One socket serves for both directions, and the line owns it, which is why the destructor
        // does not close fds[0].
        line = std::make_unique<host::FdLine>(
            host::FdLine::Options{.in_fd = fds[0], .out_fd = fds[0], .owns_fds = true},
            std::move(codecs));
    }
    ~WebCall() {
        // The line goes while the browser's end is still open. The reset afterwards keeps a
        // signalled hang-up from ending the next case's call at once.
        line.reset();
        close(fds[1]);
        host::line_reset_hang_up();
    }
    // What the browser got, until the line's end closed the connection.
    std::string received() const {
        std::string got;
        char buffer[4096];
        for (;;) {
            pollfd p{fds[1], POLLIN, 0};
            // Five seconds without data end the reading, so a line that never closes fails the
            // comparison instead of hanging the test.
            if (poll(&p, 1, 5000) <= 0) break;
            const ssize_t n = recv(fds[1], buffer, sizeof buffer, 0);
            if (n <= 0) break;
            got.append(buffer, size_t(n));
        }
        return got;
    }
};

// The payloads of the server's data frames in `wire`, and the code of the close frame that
// ends it (0 when none does).
std::string payloads(const std::string& wire, uint16_t& close_code) {
    std::string data;
    close_code = 0;
    // A frame header has at least two bytes; fewer left over end the walk.
    for (size_t at = 0; at + 2 <= wire.size();) {
        const uint8_t opcode = uint8_t(wire[at]) & 0x0F;
        uint64_t length = uint8_t(wire[at + 1]) & 0x7F;
        size_t header = 2;
        // 126 and 127 are markers, not lengths, so the real one is built from the next two or
        // eight bytes. 7E 00 C8 gives 200 and a header of four bytes. No key is skipped, because
        // server frames have none.
        if (length >= 126) {
            const size_t bytes = length == 126 ? 2 : 8;
            length = 0;
            for (size_t i = 0; i < bytes; ++i)
                length = length << 8 | uint8_t(wire[at + 2 + i]);
            header += bytes;
        }
        const std::string payload = wire.substr(at + header, length);
        if (opcode == 0x8) {
            // The close frame must carry its code: bytes 03 E8 read as 1000.
            close_code = uint16_t(uint8_t(payload[0]) << 8 | uint8_t(payload[1]));
            // The close has to be the last thing on the wire; data after it would be lost to a
            // browser.
            EXPECT_EQ(at + header + length, wire.size()) << "bytes after the close";
            break;
        }
        data += payload;
        at += header + length;
    }
    return data;
}

// However the call ends on the door's side, the browser gets the door's bytes and then the
// close handshake's first frame: the door's end is a normal closure, the hang-up signal (the
// service stopped) the server going away. A browser slow to read still gets every byte the
// door sent before its end, the close after them.
TEST(WebSocketLine, TheDoorsSideEndsWithACloseAfterItsBytes) {
    const struct {
        const char* what;
        bool signalled;
        size_t door_bytes;
    } cases[] = {
        {"the door's end", false, 1},
        {"the hang-up signal", true, 1},
        {"the door's end behind a slow browser", false, 60000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WebCall call;
        // Small kernel buffers fill long before 60000 bytes, so the line itself has to hold data
        // while the browser isn't reading.
        const int small = 4096;
        setsockopt(call.fds[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
        setsockopt(call.fds[1], SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        call.line->set_control(true, true);
        std::string sent;
        while (sent.size() < c.door_bytes) {
            // A line that isn't ready gets one pump to move bytes to the socket. If that makes no
            // room the loop stops, so fewer than door_bytes may be sent; the checks below
            // therefore compare with what was really sent.
            if (!call.line->ready_to_send()) {
                call.line->pump();
                if (!call.line->ready_to_send()) break;  // everything held: the browser is slow
            }
            // A running alphabet makes lost, doubled or swapped bytes visible in the comparison.
            sent.push_back(char('A' + sent.size() % 26));
            call.line->send(uint8_t(sent.back()));
        }
        call.line->pump();
        if (c.signalled) {
            host::line_signal_hang_up();
            // The signal takes effect when the line is next pumped, and the carrier must then be
            // gone.
            call.line->pump();
            EXPECT_FALSE(call.line->dcd());
        }
        std::string got;
        // The browser starts to read only now, in its own thread, so that the connection drains
        // while finish() runs in this one. Its reading ends when the line closes the connection.
        std::thread browser([&] { got = call.received(); });
        call.line->finish();
        // The thread writes to got, so it must be joined before got is read.
        browser.join();
        uint16_t code = 0;
        const std::string data = payloads(got, code);
        EXPECT_EQ(data.size(), sent.size());
        // Compared as a bool so that a failure doesn't print tens of thousands of bytes; the size
        // check before it gives the numbers.
        EXPECT_TRUE(data == sent) << "the door's bytes are not the browser's";
        EXPECT_EQ(code, c.signalled ? host::websocket::kGoingAway : host::websocket::kNormal);
    }
}

// A page file the folder lacks is the server's failure, not a page served: the browser gets
// 500, and the host the file's name and why, for its message and log.
TEST(WebServer, AMissingPageFileIsAFailureThatNamesIt) {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    const std::string request = "GET /zelquin.js HTTP/1.1\r\nHost: x\r\n\r\n";
    // The request waits in the socket before the server is called, so one thread is enough for
    // both sides.
    ASSERT_EQ(send(fds[1], request.data(), request.size(), 0), ssize_t(request.size()));
    host::WebOptions options;
    // A folder that nothing here creates, so the lookup of the page's script fails.
    options.folder = testing::TempDir() + "zq-no-web-files";
    const host::WebUpgrade result = host::serve_until_upgrade(fds[0], options);
    // With the server's end closed the recv below returns 0 if no answer was sent, where it would
    // otherwise wait. An answer already sent can still be read.
    close(fds[0]);
    // Zeroed, and filled with at most 63 bytes, so the text always ends in a null. The status line
    // at its start is all that is compared.
    char answer[64] = {};
    EXPECT_GT(recv(fds[1], answer, sizeof answer - 1, 0), 0);
    close(fds[1]);
    EXPECT_TRUE(std::string(answer).starts_with("HTTP/1.1 500 ")) << answer;
    EXPECT_EQ(result.outcome, host::WebUpgrade::Outcome::failed);
    // The error has to hold the full path and the system's reason, which is what someone needs to
    // find the missing file.
    EXPECT_NE(result.error.find(options.folder + "/zelquin.js: No such file or directory"),
              std::string::npos)
        << result.error;
}

}  // namespace

// The folder a web caller's page is served from by default is the one the install puts it in.
TEST(WebFolder, TheDefaultIsWhereTheInstallPutsThePage) {
    // The expected path comes in as a macro, so a change to only one of the two places makes this
    // test fail.
    EXPECT_EQ(host::default_web_folder(), ZELQUIN_TEST_INSTALLED_WEB_FOLDER);
}
