// The text video adapter: the BIOS video services (INT 10h) the door uses, the text pages in
// memory, the BIOS data area bytes of the video BIOS, and on a CGA its mode and status ports.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <span>

#include "pc/port_bus.h"
#include "pc/video_types.h"

namespace pc {

class VideoAdapter : public PortDevice {
  public:
    // memory is the machine's whole 1 MiB; the adapter keeps its text pages and the video
    // bytes of the BIOS data area there. Starts in mode 3 (mode 7 for a monochrome adapter).
    VideoAdapter(std::span<uint8_t> memory, Adapter adapter);

    Adapter adapter() const { return adapter_; }

    // INT 10h services.
    uint8_t mode() const;                               // 0Fh
    void set_mode(uint8_t mode);                        // 00h: clears the screen
    void select_page(uint8_t page);                     // 05h
    uint8_t ega_info(uint8_t bl) const;                 // 12h (vga, ega answer)
    void set_cursor_shape(uint8_t start, uint8_t end);  // 01h
    // 02h and 03h, inline: the local terminal reads the cursor before every byte it shows.
    void set_cursor_pos(uint8_t page, uint8_t row, uint8_t col) {
        if (page >= kCursorPages) return;
        uint8_t* at = bda_ + kBdaCursorPos + size_t(page) * 2;
        at[0] = col;
        at[1] = row;
        touch();
    }
    CursorInfo cursor(uint8_t page) const {
        // Two word loads: each word holds its bytes the other way round from CursorInfo
        // (column then row, end line then start line).
        static_assert(std::endian::native == std::endian::little);
        if (page >= kCursorPages) [[unlikely]]
            page = 0;
        uint16_t position, shape;
        std::memcpy(&position, bda_ + kBdaCursorPos + size_t(page) * 2, 2);
        std::memcpy(&shape, bda_ + kBdaCursorShape, 2);
        return std::bit_cast<CursorInfo>(uint32_t(__builtin_bswap16(position)) |
                                         uint32_t(__builtin_bswap16(shape)) << 16);
    }
    // 0Eh, the teletype at the shown page's cursor: BEL is ignored here, BS, CR and LF move the
    // cursor, LF on the last row scrolls the whole screen; used by DOS standard output.
    void teletype(uint8_t c);

    uint32_t text_base() const;  // linear address of the shown page: 0xB8000 or 0xB0000
    std::span<const uint8_t> screen() const;  // its 4,000 visible bytes
    bool cursor_visible() const;              // start line below 0x20

    // A counter that changes whenever the visible screen, the cursor or the mode changes;
    // memory writes made outside the adapter call touch().
    uint64_t generation() const { return generation_; }
    void touch() { ++generation_; }

    // Ports 0x3D8 (mode control) and 0x3DA (status), claimed by the machine on a CGA only:
    // the status register's retrace bits (0 and 3) toggle as it is read.
    uint8_t port_read(uint16_t port) override;
    void port_write(uint16_t port, uint8_t value) override;
    uint8_t cga_mode_register() const { return cga_mode_register_; }
    // The mode register's video-enable bit: clear while a program blanks the display.
    bool display_enabled() const { return (cga_mode_register_ & kModeVideoEnable) != 0; }

    static constexpr uint16_t kModeControlPort = 0x3D8;
    static constexpr uint16_t kStatusPort = 0x3DA;
    static constexpr uint8_t kModeVideoEnable = 0x08;
    static constexpr uint8_t kStatusRetrace = 0x01;          // display enable off (any retrace)
    static constexpr uint8_t kStatusVerticalRetrace = 0x08;  // vertical retrace
    static constexpr int kColumns = 80;
    static constexpr int kRows = 25;
    static constexpr uint32_t kPageBytes = 0x1000;  // 80 x 25 cells, rounded as the BIOS does

  private:
    // BIOS data area offsets (from 0040:0000) of the cursor bytes.
    static constexpr uint16_t kBdaCursorPos = 0x50;    // 8 words: column low, row high
    static constexpr uint16_t kBdaCursorShape = 0x60;  // word: end line low, start line high
    static constexpr uint8_t kCursorPages = 8;

    uint8_t bda(uint16_t offset) const;
    void set_bda(uint16_t offset, uint8_t value);
    void set_bda_word(uint16_t offset, uint16_t value);
    uint8_t active_page() const;
    int pages() const;
    uint8_t& cell(int row, int col, int byte);  // row 0..24, col 0..79 of the shown page
    void scroll_up();

    std::span<uint8_t> memory_;
    uint8_t* bda_;  // the BIOS data area, 0040:0000 in memory_
    Adapter adapter_;
    uint8_t cga_mode_register_ = 0x29;
    uint8_t cga_status_reads_ = 0;
    uint64_t generation_ = 0;
};

}  // namespace pc
