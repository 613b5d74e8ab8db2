#include "host/lines/websocket.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/lines/http_request.h"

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

RequestReader read_request(const std::string& head) {
    RequestReader reader;
    reader.feed(bytes(head));
    return reader;
}

const std::string kGood =
    "GET / HTTP/1.1\r\nHost: bbs.example.org\r\nUpgrade: websocket\r\nConnection: keep-alive, "
    "Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n";

struct UpgradeCase {
    const char* name;
    std::string head;
    int status;  // 101 accepted
    Subprotocol protocol = Subprotocol::none;
    std::vector<std::string> origins = {};
};

class WebSocketUpgrade : public testing::TestWithParam<UpgradeCase> {};

TEST_P(WebSocketUpgrade, AnswersTheRequest) {
    const UpgradeCase& c = GetParam();
    const RequestReader reader = read_request(c.head + "\r\n");
    ASSERT_EQ(reader.state(), RequestReader::State::done) << reader.reason();
    const auto h = host::websocket::answer_upgrade(reader.request(), {c.origins});
    EXPECT_EQ(h.accepted, c.status == 101);
    EXPECT_TRUE(h.response.starts_with("HTTP/1.1 " + std::to_string(c.status) + " ")) << h.response;
    EXPECT_EQ(h.protocol, c.protocol);
    if (c.status == 101) {
        // RFC 6455's own example key and answer.
        EXPECT_NE(h.response.find("\r\nSec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n"),
                  std::string::npos);
        EXPECT_TRUE(h.response.ends_with("\r\n\r\n"));
    }
}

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
    int status = 0;
};

class HttpHead : public testing::TestWithParam<HeadCase> {};

TEST_P(HttpHead, IsReadOrRefused) {
    const HeadCase& c = GetParam();
    // Whole, and a byte at a time: the same outcome.
    const RequestReader whole = read_request(c.head);
    RequestReader bytewise;
    for (const char ch : c.head)
        bytewise.feed(std::vector<uint8_t>{uint8_t(ch)});
    for (const RequestReader* reader : {&whole, static_cast<const RequestReader*>(&bytewise)}) {
        EXPECT_EQ(reader->state(), c.state) << reader->reason();
        EXPECT_EQ(reader->status(), c.status);
    }
}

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
    EXPECT_EQ(reader.feed(bytes(head + "\x81\x80")), head.size());
    EXPECT_EQ(reader.request().field("x"), "two  words");
    EXPECT_EQ(reader.request().field("host"), "a");
}

// A client frame: masked with a fixed key.
std::string client_frame(uint8_t first, const std::string& payload) {
    const uint8_t key[4] = {0x37, 0xfa, 0x21, 0x3d};
    std::string f(1, char(first));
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
    for (size_t i = 0; i < payload.size(); ++i)
        f += char(payload[i] ^ key[i & 3]);
    return f;
}

std::string close_frame(uint16_t code) {
    return std::string("\x88\x02", 2) + char(code >> 8) + char(code & 0xFF);
}

struct FrameCase {
    const char* name;
    std::string stream;
    std::string data;
    std::string reply;
    bool closed;
};

class WebSocketFrames : public testing::TestWithParam<FrameCase> {};

TEST_P(WebSocketFrames, YieldTheCallersBytesAndAnswers) {
    const FrameCase& c = GetParam();
    // Split at every offset: the same bytes and answers come out.
    for (size_t split = 0; split <= c.stream.size(); ++split) {
        FrameDecoder decoder;
        std::vector<uint8_t> data, reply;
        decoder.decode(bytes(c.stream.substr(0, split)), data, reply);
        decoder.decode(bytes(c.stream.substr(split)), data, reply);
        EXPECT_EQ(text(data), c.data) << "split at " << split;
        EXPECT_EQ(text(reply), c.reply) << "split at " << split;
        EXPECT_EQ(decoder.closed(), c.closed);
    }
}

const std::string kPong = "\x8a\x02hi";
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
                  true},
        FrameCase{"close_one_byte", client_frame(0x88, "\x03"), "", close_frame(1002), true},
        FrameCase{"unmasked", "\x82\x01x", "", close_frame(1002), true},
        FrameCase{"reserved_bit", client_frame(0xc2, "x"), "", close_frame(1002), true},
        FrameCase{"unknown_opcode", client_frame(0x83, "x"), "", close_frame(1002), true},
        FrameCase{"continuation_without_start", client_frame(0x80, "x"), "", close_frame(1002),
                  true},
        FrameCase{"new_message_inside_fragments", client_frame(0x02, "a") + client_frame(0x82, "b"),
                  "a", close_frame(1002), true},
        FrameCase{"fragmented_ping", client_frame(0x09, "x"), "", close_frame(1002), true},
        FrameCase{"control_too_long", client_frame(0x89, std::string(126, 'p')), "",
                  close_frame(1002), true},
        FrameCase{"frame_too_big",
                  client_frame(0x82, std::string(FrameDecoder::kMaxFrame + 1, 'b')).substr(0, 14),
                  "", close_frame(1009), true},
        FrameCase{"invalid_utf8", client_frame(0x81, "a\xc0\xaf"), "a", close_frame(1007), true},
        FrameCase{"utf8_cut_at_message_end", client_frame(0x81, "a\xc3"), "a", close_frame(1007),
                  true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WebSocketFrames, AMessageOverItsBoundEndsTheCall) {
    FrameDecoder decoder;
    std::vector<uint8_t> data, reply;
    const std::string fragment = client_frame(0x00, std::string(FrameDecoder::kMaxFrame, 'm'));
    decoder.decode(bytes(client_frame(0x02, "")), data, reply);
    for (size_t sent = 0; sent <= FrameDecoder::kMaxMessage && !decoder.closed();
         sent += FrameDecoder::kMaxFrame)
        decoder.decode(bytes(fragment), data, reply);
    EXPECT_TRUE(decoder.closed());
    EXPECT_EQ(decoder.close_code(), 1009);
    EXPECT_EQ(data.size(), FrameDecoder::kMaxMessage);
}

struct EncodeCase {
    const char* name;
    Subprotocol protocol;
    std::string door;
    std::string wire;
};

class WebSocketEncode : public testing::TestWithParam<EncodeCase> {};

TEST_P(WebSocketEncode, FramesTheDoorsBytes) {
    const EncodeCase& c = GetParam();
    std::vector<uint8_t> out;
    host::websocket::encode_data(c.protocol, bytes(c.door), out);
    EXPECT_EQ(text(out), c.wire);
}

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

}  // namespace
