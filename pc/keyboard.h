// The BIOS keystroke buffer: (ASCII, scan code) pairs as INT 16h gives them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

namespace pc {

class Keyboard {
  public:
    // A keystroke, scan << 8 | ascii. The BIOS buffer holds 15; the rest wait behind it in the
    // order typed (as a keyboard controller would hold them) instead of being lost.
    void push(uint16_t scan_ascii);
    bool ready(uint16_t* key) const;  // INT 16h 01h: the key stays waiting
    bool take(uint16_t& key);         // INT 16h 00h without the wait: false when none
    size_t waiting() const;

  private:
    std::deque<uint16_t> keys_;
};

}  // namespace pc
