// The web caller's HTTP request reader on any bytes: it never uses more than it was given, a
// head it takes stays within its bound, how the bytes are split into reads changes nothing,
// and the WebSocket handshake answers whatever request it read with a whole response.
//
// Input: the first byte seeds the split points; the rest is what the browser sent.
#include <cstdint>
#include <span>

#include "fuzz_check.h"
#include "host/lines/http_request.h"
#include "host/lines/websocket.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    uint32_t seed = data[0] | 1u;
    const std::span<const uint8_t> stream(data + 1, size - 1);
    using host::http::RequestReader;

    RequestReader whole;
    const size_t used = whole.feed(stream);
    FUZZ_CHECK(used <= stream.size());
    FUZZ_CHECK(used <= RequestReader::kMaxHead);
    if (whole.state() == RequestReader::State::reading) FUZZ_CHECK(used == stream.size());

    RequestReader pieces;
    size_t used_pieces = 0;
    for (size_t at = 0; at < stream.size() && pieces.state() == RequestReader::State::reading;) {
        seed = seed * 1103515245u + 12345u;
        const size_t length = std::min<size_t>(stream.size() - at, (seed >> 16) % 9);
        used_pieces += pieces.feed(stream.subspan(at, length));
        at += length;
    }
    FUZZ_CHECK(pieces.state() == whole.state());
    FUZZ_CHECK(used_pieces == used);
    FUZZ_CHECK(pieces.status() == whole.status());
    if (whole.state() != RequestReader::State::done) return 0;
    FUZZ_CHECK(pieces.request().fields == whole.request().fields);
    FUZZ_CHECK(whole.request().fields.size() <= RequestReader::kMaxFields);

    for (const bool restricted : {false, true}) {
        host::websocket::OriginPolicy origins;
        if (restricted) origins.allowed.push_back("https://bbs.example.org");
        const auto h = host::websocket::answer_upgrade(whole.request(), origins);
        FUZZ_CHECK(h.response.starts_with("HTTP/1.1 "));
        FUZZ_CHECK(h.response.find("\r\n\r\n") != std::string::npos);
        FUZZ_CHECK(h.accepted == h.response.starts_with("HTTP/1.1 101 "));
    }
    return 0;
}
