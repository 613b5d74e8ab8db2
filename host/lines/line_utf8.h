// A line whose caller's terminal speaks UTF-8 (--comN=LINE,utf8): the door's code page 437
// goes out as UTF-8 and what the caller types comes in as code page 437, over any kind of
// line.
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

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "host/lines/line.h"
#include "host/text.h"

namespace host {

class Utf8Line : public Line {
  public:
    explicit Utf8Line(std::unique_ptr<Line> inner);
    ~Utf8Line() override;

    Line& inner() { return *inner_; }

    void set_control(bool dtr, bool rts) override;
    void set_format(uint16_t divisor, uint8_t lcr) override { inner_->set_format(divisor, lcr); }

    void add_poll_fds(std::vector<pollfd>& fds) override { inner_->add_poll_fds(fds); }
    // The door's bytes encoded into the inner line's queue, the inner line pumped, and what it
    // received decoded into this line's queue, with its modem inputs.
    void pump() override;
    void finish() override;

  private:
    void push_out();  // the door's bytes, encoded, to the inner line as far as it has room
    void take_in();   // the inner line's bytes, decoded, and its modem inputs

    std::unique_ptr<Line> inner_;
    Utf8ToCp437 decoder_;
    std::deque<uint8_t> decoded_;  // the decoder's output, moved to the receive queue
    std::string encoded_;          // encoded, not yet taken by the inner line
    size_t encoded_start_ = 0;
};

}  // namespace host
