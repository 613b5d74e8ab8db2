// UTF-8 as a stage of a line (--comN=LINE,utf8), for a caller whose terminal speaks UTF-8:
// the door's code page 437 goes out as UTF-8 and what the caller types comes in as code page
// 437, over any kind of line (above telnet where the line speaks it).
//
// Out: bytes 0x00-0x7F pass unchanged. That keeps every control byte (0x00-0x1F and DEL) a
// control for the caller's terminal rather than the PC's picture for it (CR, LF, BS, BEL,
// ESC and the rest act as they did), and every escape sequence byte for byte, since all of
// their bytes are ASCII. Bytes 0x80-0xFF become the UTF-8 form of their glyph (box drawing,
// blocks, accented letters, the Greek and mathematical signs).
//
// In: ASCII passes unchanged; a character the PC's 0x80-0xFF has becomes that code; any
// other character, and every malformed or cut-off sequence (each maximal bad part of it, as
// Unicode recommends), becomes "?". A sequence split between two reads is joined.
#pragma once

#include "host/lines/codec.h"
#include "host/text.h"

namespace host {

class Utf8Codec final : public Codec {
  public:
    void encode(std::span<const uint8_t> in, std::vector<uint8_t>& out) override;
    void decode(std::span<const uint8_t> in, std::vector<uint8_t>& data,
                std::vector<uint8_t>& reply) override;

  private:
    Utf8ToCp437 decoder_;
};

}  // namespace host
