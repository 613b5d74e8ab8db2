// The rlogin handshake and the window-size filter on any byte stream: the handshake is bounded
// (it takes at most 4 + 3 * kFieldLimit bytes), an accepted one has no control byte and no
// field over the limit, the caller's name is never empty, the filter never yields more bytes
// than it was given, and how the stream is split into reads changes nothing.
//
// Input: the first byte seeds the split points; the rest is the stream from the network.
#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "host/lines/rlogin.h"

namespace {

using host::rlogin::HandshakeReader;

bool clean(const std::string& field) {
    return field.size() <= host::rlogin::kFieldLimit &&
           std::none_of(field.begin(), field.end(), [](char c) {
               const auto byte = static_cast<uint8_t>(c);
               return byte < 0x20 || byte == 0x7F;
           });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    uint32_t seed = data[0] | 1u;
    const std::span<const uint8_t> stream(data + 1, size - 1);
    auto next_length = [&seed](size_t left) {
        seed = seed * 1103515245u + 12345u;
        return std::min<size_t>(left, (seed >> 16) % 9);
    };

    HandshakeReader whole;
    const size_t used_whole = whole.take(stream);
    FUZZ_CHECK(used_whole <= 4 + 3 * host::rlogin::kFieldLimit);

    HandshakeReader pieces;
    size_t used_pieces = 0;
    for (size_t at = 0; at < stream.size();) {
        const size_t length = next_length(stream.size() - at);
        used_pieces += pieces.take(stream.subspan(at, length));
        at += length;
    }
    FUZZ_CHECK(used_pieces == used_whole);
    FUZZ_CHECK(pieces.status() == whole.status());
    FUZZ_CHECK(pieces.refusal() == whole.refusal());
    if (whole.status() == HandshakeReader::Status::done) {
        FUZZ_CHECK(clean(whole.client_user()) && clean(whole.server_user()) &&
                   clean(whole.terminal()));
        FUZZ_CHECK(pieces.client_user() == whole.client_user());
        FUZZ_CHECK(pieces.terminal() == whole.terminal());
        std::string refusal;
        const std::string secret = whole.client_user();
        if (const auto caller = host::rlogin::accept_caller(whole, nullptr, refusal)) {
            FUZZ_CHECK(!caller->name.empty() && clean(caller->name));
            FUZZ_CHECK(caller->rate == 0 || (caller->rate >= 300 && caller->rate <= 115200));
        }
        const bool matches = host::rlogin::secret_matches(whole.server_user(), secret);
        FUZZ_CHECK(matches == (whole.server_user() == secret));
    }

    // The caller's stream after the handshake, through the window-size filter.
    const auto rest = stream.subspan(used_whole);
    host::rlogin::WindowSizeFilter filter_whole, filter_pieces;
    std::vector<uint8_t> out_whole, out_pieces;
    filter_whole.take(rest, out_whole);
    FUZZ_CHECK(out_whole.size() + filter_whole.messages() * 12 <= rest.size());
    for (size_t at = 0; at < rest.size();) {
        const size_t length = next_length(rest.size() - at);
        const size_t before = out_pieces.size();
        filter_pieces.take(rest.subspan(at, length), out_pieces);
        FUZZ_CHECK(out_pieces.size() - before <= length + 11);
        at += length;
    }
    FUZZ_CHECK(out_pieces == out_whole);
    FUZZ_CHECK(filter_pieces.messages() == filter_whole.messages());
    return 0;
}
