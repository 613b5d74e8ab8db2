// The WebSocket frame decoder on any byte stream: it never yields more
// of the caller's bytes than it was given, its answers stay in proportion (a pong a ping, one
// close), nothing is read after it closed, and how the stream is split changes nothing.
//
// Input: the first byte seeds the split points; the rest is the stream from the browser.
#include <cstdint>
#include <span>
#include <vector>

#include "fuzz_check.h"
#include "host/lines/websocket.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    using host::websocket::FrameDecoder;
    uint32_t seed = data[0] | 1u;
    const std::span<const uint8_t> stream(data + 1, size - 1);

    FrameDecoder whole;
    std::vector<uint8_t> data_whole, reply_whole;
    whole.decode(stream, data_whole, reply_whole);
    FUZZ_CHECK(data_whole.size() <= stream.size());
    // A control frame of n payload bytes takes at least n + 6 and is answered with n + 2.
    FUZZ_CHECK(reply_whole.size() <= stream.size() + 4);

    FrameDecoder pieces;
    std::vector<uint8_t> data_pieces, reply_pieces;
    for (size_t at = 0; at < stream.size();) {
        seed = seed * 1103515245u + 12345u;
        const size_t length = std::min<size_t>(stream.size() - at, (seed >> 16) % 11);
        const bool was_closed = pieces.closed();
        const size_t before = data_pieces.size(), reply_before = reply_pieces.size();
        pieces.decode(stream.subspan(at, length), data_pieces, reply_pieces);
        if (was_closed)
            FUZZ_CHECK(data_pieces.size() == before && reply_pieces.size() == reply_before);
        at += length;
    }
    FUZZ_CHECK(data_pieces == data_whole);
    FUZZ_CHECK(reply_pieces == reply_whole);
    FUZZ_CHECK(pieces.closed() == whole.closed());
    FUZZ_CHECK(pieces.close_code() == whole.close_code());
    return 0;
}
