// The terminal console's key decoder on any byte stream: it never gives more keys than the
// bytes it passes on to libtermkey, a stream cut into reads anywhere gives the keys it gives
// read at once (see below for the streams it cannot be held to that), and once the wait for
// the rest of a sequence is over nothing is left waiting.
//
// Input: the first byte picks the terminal (none, xterm, tmux, the Linux console), UTF-8 or
// single bytes, and seeds the split points; the rest is what the terminal sent.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "host/console/keymap.h"

namespace {

const char* const kTerms[] = {nullptr, "xterm", "tmux-256color", "linux"};
constexpr size_t kTermkeyBuffer = 256;

// Every key the stream gives, fed in pieces (lengths from seed; 0 feeds it whole), the wait
// taken as over at the end.
std::vector<uint16_t> keys_of(std::string_view stream, const char* term, bool utf8, uint32_t seed) {
    host::KeyDecoder decoder(term, utf8);
    std::vector<uint16_t> keys;
    for (size_t at = 0; at < stream.size();) {
        size_t length = stream.size() - at;
        if (seed != 0) {
            seed = seed * 1103515245u + 12345u;
            length = std::min<size_t>(length, 1 + (seed >> 16) % 6);
        }
        for (uint16_t key : decoder.feed(stream.substr(at, length)))
            keys.push_back(key);
        at += length;
        if (decoder.waiting()) FUZZ_CHECK(decoder.wait_ms() >= 0);
    }
    for (uint16_t key : decoder.flush())
        keys.push_back(key);
    FUZZ_CHECK(!decoder.waiting());
    return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const char* term = kTerms[data[0] % std::size(kTerms)];
    const bool utf8 = data[0] & 4;
    const std::string_view stream(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::vector<uint16_t> whole = keys_of(stream, term, utf8, 0);
    // Each byte reaches libtermkey as itself or, with the meta bit, as Esc and the byte
    // without it; each key takes one byte at least.
    FUZZ_CHECK(whole.size() <= 2 * stream.size());
    // Two streams are only checked for safety, as libtermkey decodes them by the lookahead
    // each read gives: one that can fill its 256 bytes without a pause (a string that never
    // ends), and one with three Esc in a row (which no key sends).
    const std::vector<uint16_t> pieces = keys_of(stream, term, utf8, data[0] >> 3 | 1u);
    const bool esc_run =
        host::meta_bits_to_escapes(stream, utf8).find("\x1b\x1b\x1b") != std::string::npos;
    if (2 * stream.size() < kTermkeyBuffer && !esc_run) FUZZ_CHECK(pieces == whole);
    return 0;
}
