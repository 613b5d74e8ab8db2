// The decoder of a UTF-8 caller's bytes on any stream: it never gives more bytes than it took,
// what it gives is ASCII, a code page 437 code from 0x80 up or "?", the ASCII bytes pass in
// order, and the door's own text encoded for the caller comes back unchanged.
//
// Input: the caller's bytes; the same bytes read as code page 437 text for the round trip.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>

#include "host/line_utf8.h"

#define FUZZ_CHECK(condition)                                                                  \
    do {                                                                                       \
        if (!(condition)) {                                                                    \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                      \
        }                                                                                      \
    } while (0)

namespace {

std::string ascii_but_question_marks(const auto& bytes) {
    std::string out;
    for (uint8_t b : bytes)
        if (b < 0x80 && b != '?') out += char(b);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    host::Utf8Decoder decoder;
    std::deque<uint8_t> out;
    for (size_t i = 0; i < size; ++i)
        decoder.feed(data[i], out);
    FUZZ_CHECK(out.size() <= size);
    FUZZ_CHECK(ascii_but_question_marks(out) ==
               ascii_but_question_marks(std::basic_string_view<uint8_t>(data, size)));

    std::string encoded;
    for (size_t i = 0; i < size; ++i)
        host::cp437_to_utf8_byte(data[i], encoded);
    host::Utf8Decoder back;
    std::deque<uint8_t> decoded;
    for (char c : encoded)
        back.feed(uint8_t(c), decoded);
    FUZZ_CHECK(!back.pending());
    FUZZ_CHECK(std::equal(decoded.begin(), decoded.end(), data, data + size));
    return 0;
}
