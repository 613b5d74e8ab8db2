#include "pc/keyboard.h"

namespace pc {

void Keyboard::push(uint16_t scan_ascii) {
    keys_.push_back(scan_ascii);
}

bool Keyboard::ready(uint16_t* key) const {
    if (keys_.empty()) return false;
    if (key) *key = keys_.front();
    return true;
}

bool Keyboard::take(uint16_t& key) {
    if (keys_.empty()) return false;
    key = keys_.front();
    keys_.pop_front();
    return true;
}

size_t Keyboard::waiting() const {
    return keys_.size();
}

}  // namespace pc
