// The stages of a line composed: each stack (raw, telnet, UTF-8, UTF-8 over telnet) turns the
// door's bytes into the wire's, and the wire's back into the door's (with the stages' answers)
// the same however the wire's bytes are split between reads.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "host/lines/codec.h"
#include "host/lines/line_telnet.h"
#include "host/lines/line_utf8.h"

namespace {

using namespace std::string_literals;
using Bytes = std::vector<uint8_t>;

Bytes bytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

std::string text(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

struct Stack {
    const char* name;
    std::function<host::Codecs()> make;
};

host::Codecs telnet() {
    host::Codecs codecs;
    codecs.push_back(std::make_unique<host::TelnetCodec>(false));
    return codecs;
}

host::Codecs utf8() {
    host::Codecs codecs;
    codecs.push_back(std::make_unique<host::Utf8Codec>());
    return codecs;
}

host::Codecs utf8_over_telnet() {
    host::Codecs codecs = utf8();
    codecs.push_back(std::make_unique<host::TelnetCodec>(false));
    return codecs;
}

const Stack kRaw{"raw", [] { return host::Codecs(); }};
const Stack kTelnet{"telnet", telnet};
const Stack kUtf8{"utf8", utf8};
const Stack kUtf8OverTelnet{"utf8 over telnet", utf8_over_telnet};

struct Case {
    const Stack& stack;
    std::string door;  // the door's bytes
    std::string wire;  // as they go on the wire
};

TEST(LineCodecs, TheDoorsBytesAsTheyGoOnTheWire) {
    const std::string door = "A\xff\xc4\xb3\r\n\x1b[0m"s;
    const Case cases[] = {
        {kRaw, door, door},
        {kTelnet, door, "A\xff\xff\xc4\xb3\r\n\x1b[0m"s},
        {kUtf8, door, "A\u00a0─│\r\n\x1b[0m"},
        {kUtf8OverTelnet, door, "A\u00a0─│\r\n\x1b[0m"},  // UTF-8 has no 0xFF to double
        {kTelnet, "\xff\xff"s, "\xff\xff\xff\xff"s},
        {kUtf8, ""s, ""s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stack.name);
        host::CodecChain chain(c.stack.make());
        Bytes wire;
        chain.encode(bytes(c.door), wire);
        EXPECT_EQ(text(wire), c.wire);
        // In two pieces the same.
        host::CodecChain again(c.stack.make());
        Bytes pieces;
        const Bytes door_bytes = bytes(c.door);
        const size_t half = door_bytes.size() / 2;
        again.encode(std::span(door_bytes).first(half), pieces);
        again.encode(std::span(door_bytes).subspan(half), pieces);
        EXPECT_EQ(text(pieces), c.wire);
    }
}

struct Incoming {
    const Stack& stack;
    std::string wire;   // what the caller sent
    std::string door;   // what reaches the door
    std::string reply;  // the stages' answers on the wire
};

TEST(LineCodecs, TheWiresBytesReachTheDoorSplitAtEveryOffset) {
    const Incoming cases[] = {
        {kRaw, "a\r\n\xff\xfb\x18\xe2\x95\x9d"s, "a\r\n\xff\xfb\x18\xe2\x95\x9d"s, ""},
        // Telnet: the LF after CR and the commands go; an unknown option is refused.
        {kTelnet,
         "a\r\n\xff\xff\xff\xfb\x18"
         "b\xff\xfa\x1f\x00\x50\xff\xf0"s,
         "a\r\xff"
         "b"s,
         "\xff\xfe\x18"s},
        // UTF-8: a character joined, a bad sequence is "?", a picture of a control is "?".
        {kUtf8, "a\xe2\x95\x9d\xc3\xa9\xff\xe2\x98\xba"s, "a\xbc\x82??"s, ""},
        // Over telnet: a command in the middle of a character is taken out first, and the
        // doubled 0xFF reaches UTF-8 as a bad byte.
        {kUtf8OverTelnet, "\xe2\x95\xff\xfd\x03\x9d\xff\xff\r\x00x"s, "\xbc?\rx"s, "\xff\xfb\x03"s},
    };
    for (const Incoming& c : cases) {
        const Bytes wire = bytes(c.wire);
        for (size_t split = 0; split <= wire.size(); ++split) {
            SCOPED_TRACE(std::string(c.stack.name) + " split at " + std::to_string(split));
            host::CodecChain chain(c.stack.make());
            Bytes door, reply;
            chain.decode(std::span(wire).first(split), door, reply);
            chain.decode(std::span(wire).subspan(split), door, reply);
            EXPECT_EQ(text(door), c.door);
            EXPECT_EQ(text(reply), c.reply);
        }
    }
}

// A stage that answers: its answer goes down through the stages below it, after the door's
// bytes; and a server's telnet offer goes out first.
TEST(LineCodecs, AnswersAndOffersGoThroughTheStagesBelow) {
    host::Codecs codecs = utf8();
    codecs.push_back(std::make_unique<host::TelnetCodec>(true));
    host::CodecChain chain(std::move(codecs));
    Bytes wire;
    chain.start(wire);
    EXPECT_EQ(text(wire), "\xff\xfb\x01\xff\xfb\x03\xff\xfb\x00\xff\xfd\x00"s);
    EXPECT_TRUE(chain.open());
    EXPECT_FALSE(chain.closed());
}

}  // namespace
