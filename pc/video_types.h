// The video types the platform calls, the machine and its video adapter share.
#pragma once

#include <cstdint>

namespace pc {

enum class Adapter { vga, ega, cga, mono };

// The cursor as BIOS video function 03h gives it.
struct CursorInfo {
    uint8_t row;    // DH, 0-based
    uint8_t col;    // DL, 0-based
    uint8_t start;  // CH
    uint8_t end;    // CL
};

}  // namespace pc
