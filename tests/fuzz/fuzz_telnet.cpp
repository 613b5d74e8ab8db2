// The telnet decoder on any byte stream: it never yields more data bytes than it was given,
// its answers stay in proportion to its input (negotiation cannot loop), and how the stream is
// split into reads changes nothing.
//
// Input: the first byte seeds the split points; the rest is the stream from the network.
#include <cstdint>
#include <span>
#include <vector>

#include "fuzz_check.h"
#include "host/lines/telnet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    uint32_t seed = data[0] | 1u;
    const std::span<const uint8_t> stream(data + 1, size - 1);

    host::telnet::Codec whole;
    std::vector<uint8_t> offer, data_whole, reply_whole;
    whole.offer_server_options(offer);
    whole.decode(stream, data_whole, reply_whole);
    FUZZ_CHECK(data_whole.size() <= stream.size());
    // Each command of three bytes is answered with at most one command of three bytes.
    FUZZ_CHECK(reply_whole.size() <= stream.size() + 3);

    host::telnet::Codec pieces;
    std::vector<uint8_t> offer2, data_pieces, reply_pieces;
    pieces.offer_server_options(offer2);
    for (size_t at = 0; at < stream.size();) {
        seed = seed * 1103515245u + 12345u;
        const size_t length = std::min<size_t>(stream.size() - at, (seed >> 16) % 7);
        const size_t before = data_pieces.size();
        pieces.decode(stream.subspan(at, length), data_pieces, reply_pieces);
        FUZZ_CHECK(data_pieces.size() - before <= length);
        at += length;
    }
    FUZZ_CHECK(data_pieces == data_whole);
    FUZZ_CHECK(reply_pieces == reply_whole);
    for (uint8_t option = 0; option < 255; ++option) {
        FUZZ_CHECK(whole.local_enabled(option) == pieces.local_enabled(option));
        FUZZ_CHECK(whole.remote_enabled(option) == pieces.remote_enabled(option));
    }
    return 0;
}
