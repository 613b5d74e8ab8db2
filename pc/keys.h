// BIOS keystrokes as INT 16h reports them: scan code in the high byte, ASCII in the low byte.
#pragma once

#include <cstdint>

namespace pc::key {

constexpr uint16_t make(uint8_t scan, uint8_t ascii) {
    return uint16_t(scan << 8 | ascii);
}

inline constexpr uint16_t Enter = make(0x1C, 0x0D);
inline constexpr uint16_t Escape = make(0x01, 0x1B);
inline constexpr uint16_t Backspace = make(0x0E, 0x08);
inline constexpr uint16_t Tab = make(0x0F, 0x09);
inline constexpr uint16_t Space = make(0x39, 0x20);

inline constexpr uint16_t F1 = make(0x3B, 0);
inline constexpr uint16_t F2 = make(0x3C, 0);
inline constexpr uint16_t F3 = make(0x3D, 0);
inline constexpr uint16_t F4 = make(0x3E, 0);
inline constexpr uint16_t F5 = make(0x3F, 0);
inline constexpr uint16_t F6 = make(0x40, 0);
inline constexpr uint16_t F7 = make(0x41, 0);
inline constexpr uint16_t F8 = make(0x42, 0);
inline constexpr uint16_t F9 = make(0x43, 0);
inline constexpr uint16_t F10 = make(0x44, 0);
inline constexpr uint16_t F11 = make(0x85, 0);
inline constexpr uint16_t F12 = make(0x86, 0);

inline constexpr uint16_t Home = make(0x47, 0);
inline constexpr uint16_t Up = make(0x48, 0);
inline constexpr uint16_t PageUp = make(0x49, 0);
inline constexpr uint16_t Left = make(0x4B, 0);
inline constexpr uint16_t Right = make(0x4D, 0);
inline constexpr uint16_t End = make(0x4F, 0);
inline constexpr uint16_t Down = make(0x50, 0);
inline constexpr uint16_t PageDown = make(0x51, 0);
inline constexpr uint16_t Insert = make(0x52, 0);
inline constexpr uint16_t Delete = make(0x53, 0);

inline constexpr uint16_t AltD = make(0x20, 0);

// The scan code of the key that types an ASCII character on a US keyboard (0 when none).
uint8_t scan_code_for_ascii(uint8_t ascii);
// Alt with a letter: scan code of the letter, ASCII 0 (0 when c is not a letter).
uint16_t alt_letter(char c);

}  // namespace pc::key
