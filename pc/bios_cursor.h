// The cursor bytes the video BIOS keeps in its data area, read and written as INT 10h functions
// 03h and 02h do: the video adapter and the port services' inline paths both take them from
// here, so the inline calls need the data area and not the adapter.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "pc/video_types.h"

namespace pc::bios_cursor {

// Linear address of the BIOS data area (0040:0000) and the cursor bytes' offsets in it. The area
// lies in the first 64 KiB + 1 KiB of memory, so no wrap is needed (and none is paid for on
// every cursor read).
inline constexpr uint32_t kDataArea = 0x400;
inline constexpr uint16_t kPosition = 0x50;  // 8 words: column low, row high
inline constexpr uint16_t kShape = 0x60;     // word: end line low, start line high
inline constexpr uint8_t kPages = 8;

// Function 02h: false (nothing set) for a page the BIOS has no cursor for.
inline bool set_position(uint8_t* data_area, uint8_t page, uint8_t row, uint8_t col) {
    if (page >= kPages) return false;
    uint8_t* at = data_area + kPosition + size_t(page) * 2;
    at[0] = col;
    at[1] = row;
    return true;
}

// Function 03h, in two word loads: each word holds its bytes the other way round from
// CursorInfo (column then row, end line then start line). A page beyond 7 reads page 0's.
inline CursorInfo get(const uint8_t* data_area, uint8_t page) {
    static_assert(std::endian::native == std::endian::little);
    if (page >= kPages) [[unlikely]]
        page = 0;
    uint16_t position, shape;
    std::memcpy(&position, data_area + kPosition + size_t(page) * 2, 2);
    std::memcpy(&shape, data_area + kShape, 2);
    return std::bit_cast<CursorInfo>(uint32_t(__builtin_bswap16(position)) |
                                     uint32_t(__builtin_bswap16(shape)) << 16);
}

}  // namespace pc::bios_cursor
