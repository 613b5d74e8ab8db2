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
    void push(uint16_t scan_ascii) { keys_.push_back(scan_ascii); }
    // INT 16h 01h: the key stays waiting.
    bool ready(uint16_t* key) const {
        if (keys_.empty()) return false;
        if (key) *key = keys_.front();
        return true;
    }
    // INT 16h 00h without the wait: false when none.
    bool take(uint16_t& key) {
        if (keys_.empty()) return false;
        key = keys_.front();
        keys_.pop_front();
        return true;
    }
    size_t waiting() const { return keys_.size(); }

  private:
    std::deque<uint16_t> keys_;
};

}  // namespace pc
