// The UTF-8 decoder on any stream, as the caller's line uses it: it never gives more bytes
// than it took, what it gives is ASCII, a code page 437 code from 0x80 up or "?", the ASCII
// bytes pass in order, and the door's own text encoded for the caller comes back unchanged.
// take_utf8, its other user, finds the same characters in the stream.
//
// Input: the caller's bytes; the same bytes read as code page 437 text for the round trip.
#include <algorithm>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "host/text.h"
#include "pc/cp437.h"

namespace {

std::string ascii_but_question_marks(const auto& bytes) {
    std::string out;
    for (uint8_t b : bytes)
        if (b < 0x80 && b != '?') out += char(b);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view stream(reinterpret_cast<const char*>(data), size);
    host::Utf8ToCp437 decoder;
    std::deque<uint8_t> out;
    for (size_t i = 0; i < size; ++i)
        host::utf8_to_cp437_byte(decoder, data[i], out);
    FUZZ_CHECK(out.size() <= size);
    FUZZ_CHECK(ascii_but_question_marks(out) == ascii_but_question_marks(stream));

    // The characters one decoder completes byte by byte are those take_utf8 takes.
    std::vector<char32_t> by_bytes, taken;
    pc::cp437::Utf8Decoder again;
    for (size_t i = 0; i < size; ++i) {
        auto step = again.feed(data[i]);
        if (step == pc::cp437::Utf8Decoder::Step::broken) step = again.feed(data[i]);
        if (step == pc::cp437::Utf8Decoder::Step::character) by_bytes.push_back(again.code_point());
    }
    for (std::string_view rest = stream; !rest.empty();)
        if (auto code_point = pc::cp437::take_utf8(rest)) taken.push_back(*code_point);
    FUZZ_CHECK(by_bytes == taken);

    std::string encoded;
    for (size_t i = 0; i < size; ++i)
        host::cp437_to_utf8_byte(data[i], encoded);
    host::Utf8ToCp437 back;
    std::deque<uint8_t> decoded;
    for (char c : encoded)
        host::utf8_to_cp437_byte(back, uint8_t(c), decoded);
    FUZZ_CHECK(!back.pending());
    FUZZ_CHECK(std::equal(decoded.begin(), decoded.end(), data, data + size));
    return 0;
}
