#include "host/lines/telnet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using host::telnet::Codec;

std::vector<uint8_t> bytes(const std::string& text) {
    return {text.begin(), text.end()};
}
std::string text(const std::vector<uint8_t>& bytes) {
    return {bytes.begin(), bytes.end()};
}

// Telnet commands spelled as strings, so cases read as byte streams.
const std::string IAC = "\xff";
const std::string WILL = "\xfb", WONT = "\xfc", DO = "\xfd", DONT = "\xfe";
const std::string SB = "\xfa", SE = "\xf0", NOP = "\xf1", GA = "\xf9", AYT = "\xf6";
const std::string BINARY = std::string(1, '\0'), ECHO = "\x01", SGA = "\x03";
const std::string TTYPE = "\x18", NAWS = "\x1f", LINEMODE = "\x22";

struct Decoded {
    std::string data;
    std::string reply;
};

Decoded decode_chunks(Codec& codec, const std::vector<std::string>& chunks) {
    Decoded out;
    for (const std::string& chunk : chunks) {
        std::vector<uint8_t> data, reply;
        const std::vector<uint8_t> in = bytes(chunk);
        codec.decode(in, data, reply);
        EXPECT_LE(data.size(), in.size());
        out.data += text(data);
        out.reply += text(reply);
    }
    return out;
}

struct DecodeCase {
    const char* name;
    std::vector<std::string> chunks;  // each one read from the network on its own
    std::string data;
    std::string reply;
};

class TelnetDecode : public testing::TestWithParam<DecodeCase> {};

TEST_P(TelnetDecode, YieldsTheCallersBytesAndAnswers) {
    const DecodeCase& c = GetParam();
    Codec codec;
    const Decoded out = decode_chunks(codec, c.chunks);
    EXPECT_EQ(out.data, c.data);
    EXPECT_EQ(out.reply, c.reply);
}

// Every case is also run with the stream cut before every byte.
TEST_P(TelnetDecode, SameResultWhenEveryByteArrivesAlone) {
    const DecodeCase& c = GetParam();
    std::vector<std::string> single;
    for (const std::string& chunk : c.chunks)
        for (char ch : chunk)
            single.emplace_back(1, ch);
    Codec codec;
    const Decoded out = decode_chunks(codec, single);
    EXPECT_EQ(out.data, c.data);
    EXPECT_EQ(out.reply, c.reply);
}

const DecodeCase kDecodeCases[] = {
    {"plain", {"hello"}, "hello", ""},
    {"high_bytes", {"\x80\xfe\x01"}, "\x80\xfe\x01", ""},
    {"iac_iac_is_ff",
     {"a" + IAC + IAC + "b"},
     "a\xff"
     "b",
     ""},
    {"iac_iac_split",
     {"a" + IAC, IAC + "b"},
     "a\xff"
     "b",
     ""},
    {"cr_nul_is_cr", {std::string("a\r\0b", 4)}, "a\rb", ""},
    {"cr_lf_is_cr", {"a\r\nb"}, "a\rb", ""},
    {"cr_lf_split", {"a\r", "\nb"}, "a\rb", ""},
    {"cr_other_keeps_both", {"\rx"}, "\rx", ""},
    {"cr_cr_lf", {"\r\r\n"}, "\r\r", ""},
    {"lone_lf_kept", {"a\nb"}, "a\nb", ""},
    {"nul_not_after_cr_kept", {std::string("\0a", 2)}, std::string("\0a", 2), ""},
    {"cr_then_ff", {"\r" + IAC + IAC}, "\r\xff", ""},
    {"command_between_cr_and_lf", {"\r" + IAC + NOP + "\n"}, "\r", ""},
    {"nop_ga_ayt_dropped", {"a" + IAC + NOP + "b" + IAC + GA + "c" + IAC + AYT}, "abc", ""},
    {"stray_se_dropped", {"a" + IAC + SE + "b"}, "ab", ""},
    {"naws_mid_session",
     {"ab" + IAC + SB + NAWS + std::string("\0\x50\0\x18", 4) + IAC + SE + "cd"},
     "abcd",
     ""},
    {"naws_split_everywhere",
     {"a" + IAC, SB, NAWS + std::string("\0", 1), "\x50" + IAC, SE + "b"},
     "ab",
     ""},
    {"subnegotiation_with_escaped_ff",
     {IAC + SB + NAWS + IAC + IAC + "\x01" + IAC + SE + "z"},
     "z",
     ""},
    {"unterminated_subnegotiation_ends_at_a_command",
     {IAC + SB + TTYPE + "xterm" + IAC + WILL + NAWS + "k"},
     "k",
     IAC + DONT + NAWS},
    {"unsupported_will_refused", {IAC + WILL + TTYPE}, "", IAC + DONT + TTYPE},
    {"unsupported_do_refused", {IAC + DO + LINEMODE}, "", IAC + WONT + LINEMODE},
    {"caller_echo_refused", {IAC + WILL + ECHO}, "", IAC + DONT + ECHO},
    {"supported_do_accepted",
     {IAC + DO + SGA + IAC + DO + ECHO + IAC + DO + BINARY},
     "",
     IAC + WILL + SGA + IAC + WILL + ECHO + IAC + WILL + BINARY},
    {"supported_will_accepted",
     {IAC + WILL + SGA + IAC + WILL + BINARY},
     "",
     IAC + DO + SGA + IAC + DO + BINARY},
    {"repeated_request_answered_once",
     {IAC + DO + SGA + IAC + DO + SGA + IAC + WILL + BINARY + IAC + WILL + BINARY},
     "",
     IAC + WILL + SGA + IAC + DO + BINARY},
    {"repeated_refusal_not_answered", {IAC + DONT + ECHO + IAC + WONT + BINARY}, "", ""},
    {"disable_after_enable_acknowledged",
     {IAC + DO + ECHO + IAC + DONT + ECHO},
     "",
     IAC + WILL + ECHO + IAC + WONT + ECHO},
    {"command_split_before_option", {"x" + IAC + DO, SGA + "y"}, "xy", IAC + WILL + SGA},
};

INSTANTIATE_TEST_SUITE_P(Cases, TelnetDecode, testing::ValuesIn(kDecodeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TelnetEncode, DoublesIacAndNothingElse) {
    std::vector<uint8_t> out;
    for (uint8_t b : bytes(std::string("a\xff\r\n\0b", 6)))
        Codec::encode(b, out);
    EXPECT_EQ(text(out), std::string("a\xff\xff\r\n\0b", 7));
}

TEST(TelnetServer, OffersEchoSuppressGoAheadAndBinaryBothWays) {
    Codec codec;
    std::vector<uint8_t> out;
    codec.offer_server_options(out);
    EXPECT_EQ(text(out),
              IAC + WILL + ECHO + IAC + WILL + SGA + IAC + WILL + BINARY + IAC + DO + BINARY);
    EXPECT_FALSE(codec.local_enabled(1));
}

// What Debian's telnet client answers to the offers, with its own requests mixed in.
TEST(TelnetServer, AcceptedOffersAreNotAnsweredAgain) {
    Codec codec;
    std::vector<uint8_t> out;
    codec.offer_server_options(out);
    const Decoded answer = decode_chunks(
        codec, {IAC + DO + ECHO + IAC + DO + SGA + IAC + WILL + TTYPE + IAC + WILL + NAWS,
                IAC + DO + BINARY + IAC + WILL + BINARY + "q"});
    EXPECT_EQ(answer.data, "q");
    EXPECT_EQ(answer.reply, IAC + DONT + TTYPE + IAC + DONT + NAWS);
    EXPECT_TRUE(codec.local_enabled(1));
    EXPECT_TRUE(codec.local_enabled(3));
    EXPECT_TRUE(codec.local_enabled(0));
    EXPECT_TRUE(codec.remote_enabled(0));
}

TEST(TelnetServer, RefusedOffersAreNotRepeated) {
    Codec codec;
    std::vector<uint8_t> out;
    codec.offer_server_options(out);
    const Decoded answer = decode_chunks(codec, {IAC + DONT + ECHO + IAC + WONT + BINARY});
    EXPECT_EQ(answer.reply, "");
    EXPECT_FALSE(codec.local_enabled(1));
    EXPECT_FALSE(codec.remote_enabled(0));
    // The caller changes its mind later: an ordinary request, answered once.
    EXPECT_EQ(decode_chunks(codec, {IAC + DO + ECHO}).reply, IAC + WILL + ECHO);
}

// An offer answered the wrong way round (WILL for our DO is right, DO for our WILL is right;
// here the caller enables then disables before we settle) still ends in agreement.
TEST(TelnetServer, EnableThenDisableWhileOfferPending) {
    Codec codec;
    std::vector<uint8_t> out;
    codec.offer_server_options(out);
    const Decoded answer = decode_chunks(codec, {IAC + DO + SGA + IAC + DONT + SGA});
    EXPECT_EQ(answer.reply, IAC + WONT + SGA);
    EXPECT_FALSE(codec.local_enabled(3));
}

// Two parties exchange whatever they send until both are quiet; a loop would never end.
int exchange_until_quiet(Codec& a, Codec& b, std::vector<uint8_t> a_to_b,
                         std::vector<uint8_t> b_to_a, bool b_reflects) {
    int rounds = 0;
    while ((!a_to_b.empty() || !b_to_a.empty()) && rounds < 100) {
        std::vector<uint8_t> data, next_b_to_a, next_a_to_b;
        b.decode(a_to_b, data, next_b_to_a);
        if (b_reflects) next_b_to_a.insert(next_b_to_a.end(), a_to_b.begin(), a_to_b.end());
        a.decode(b_to_a, data, next_a_to_b);
        EXPECT_TRUE(data.empty());
        a_to_b = std::move(next_a_to_b);
        b_to_a = std::move(next_b_to_a);
        ++rounds;
    }
    return rounds;
}

TEST(TelnetNegotiation, TwoServersOfferingToEachOtherSettle) {
    Codec a, b;
    std::vector<uint8_t> from_a, from_b;
    a.offer_server_options(from_a);
    b.offer_server_options(from_b);
    EXPECT_LT(exchange_until_quiet(a, b, from_a, from_b, false), 5);
    // Both may echo only if neither lets the other: each refuses the other's ECHO.
    EXPECT_FALSE(a.local_enabled(1));
    EXPECT_FALSE(b.local_enabled(1));
    EXPECT_TRUE(a.local_enabled(0) && a.remote_enabled(0));
    EXPECT_TRUE(b.local_enabled(3) && a.local_enabled(3));
}

TEST(TelnetNegotiation, PeerThatReflectsEveryCommandDoesNotLoop) {
    Codec a, b;
    std::vector<uint8_t> from_a;
    a.offer_server_options(from_a);
    EXPECT_LT(exchange_until_quiet(a, b, from_a, {}, true), 10);
}

}  // namespace
