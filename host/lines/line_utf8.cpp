// UTF-8 as a stage of a line: code page 437 out as UTF-8, UTF-8 in as code page 437.
#include "host/lines/line_utf8.h"

namespace host {

void Utf8Codec::encode(std::span<const uint8_t> in, std::vector<uint8_t>& out) {
    cp437_to_utf8(in, out);
}

void Utf8Codec::decode(std::span<const uint8_t> in, std::vector<uint8_t>& data,
                       std::vector<uint8_t>& reply) {
    (void)reply;
    for (uint8_t byte : in)
        utf8_to_cp437_byte(decoder_, byte, data);
}

}  // namespace host
