// The text video adapter: the BIOS video services (INT 10h) the door uses, the text pages in
// memory, the BIOS data area bytes of the video BIOS, and on a CGA its mode and status ports.
#pragma once

#include <cstdint>
#include <span>

#include "pc/bios_cursor.h"
#include "pc/port_bus.h"
#include "pc/video_types.h"

namespace pc {

class VideoAdapter : public PortDevice {
  public:
    // memory is the machine's whole 1 MiB; the adapter keeps its text pages and the video
    // bytes of the BIOS data area there. Starts in mode 3 (mode 7 for a monochrome adapter).
    // generation is the machine's count of screen changes (see generation()).
    VideoAdapter(std::span<uint8_t> memory, Adapter adapter, uint64_t& generation);

    Adapter adapter() const { return adapter_; }

    // INT 10h services.
    uint8_t mode() const;                               // 0Fh
    void set_mode(uint8_t mode);                        // 00h: clears the screen
    void select_page(uint8_t page);                     // 05h
    uint8_t ega_info(uint8_t bl) const;                 // 12h (vga, ega answer)
    void set_cursor_shape(uint8_t start, uint8_t end);  // 01h
    // 02h and 03h.
    void set_cursor_pos(uint8_t page, uint8_t row, uint8_t col) {
        if (bios_cursor::set_position(bda_, page, row, col)) touch();
    }
    CursorInfo cursor(uint8_t page) const { return bios_cursor::get(bda_, page); }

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
    static constexpr uint16_t kBdaCursorPos = bios_cursor::kPosition;
    static constexpr uint16_t kBdaCursorShape = bios_cursor::kShape;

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
    uint64_t& generation_;
};

}  // namespace pc
