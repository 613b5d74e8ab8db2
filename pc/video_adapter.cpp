// The text video adapter. Its state lives where the BIOS keeps it, in the BIOS data area of the
// machine's memory (mode, columns, cursor positions and shape, page), so a program that reads or
// pokes those bytes sees the same values the services use. The screen is always 80 x 25 text.
#include "pc/video_adapter.h"

#include <algorithm>
#include <cstring>

namespace pc {

namespace {

// BIOS data area offsets (linear 0x400 + offset).
constexpr uint32_t kBdaBase = bios_cursor::kDataArea;
constexpr uint16_t kBdaMode = 0x49;
constexpr uint16_t kBdaColumns = 0x4A;    // word
constexpr uint16_t kBdaPageSize = 0x4C;   // word, bytes per page
constexpr uint16_t kBdaPageStart = 0x4E;  // word, offset of the shown page
constexpr uint16_t kBdaActivePage = 0x62;
constexpr uint16_t kBdaCrtcPort = 0x63;  // word
constexpr uint16_t kBdaModeControl = 0x65;
constexpr uint16_t kBdaRows = 0x84;  // rows - 1 (EGA and later)

constexpr uint32_t kColourBase = 0xB8000;
constexpr uint32_t kMonoBase = 0xB0000;
constexpr uint32_t kColourMemory = 0x8000;  // cleared by a mode set: all colour pages
constexpr uint32_t kMonoMemory = 0x1000;

constexpr uint8_t kModeNoClear = 0x80;  // AL bit 7 on EGA and later: keep the memory
constexpr uint8_t kEgaInfo = 0x10;      // BL of function 12h's information call
constexpr uint8_t kCursorOff = 0x20;    // start line bit that switches the cursor off

constexpr uint8_t kBlank = ' ';
constexpr uint8_t kDefaultAttr = 0x07;

// The value the BIOS writes to the CGA mode control register (and keeps at 0040:0065) for
// modes 0 to 7.
constexpr uint8_t kModeControlValue[8] = {0x2C, 0x28, 0x2D, 0x29, 0x2A, 0x2E, 0x1E, 0x29};

constexpr int kTotalCells = VideoAdapter::kColumns * VideoAdapter::kRows;

}  // namespace

VideoAdapter::VideoAdapter(std::span<uint8_t> memory, Adapter adapter, uint64_t& generation)
    : memory_(memory), bda_(memory.data() + kBdaBase), adapter_(adapter), generation_(generation) {
    set_mode(adapter == Adapter::mono ? 7 : 3);
}

// The data area lies in the first 64 KiB + 1 KiB of the 1 MiB, so no wrap is needed (and none
// is paid for on every cursor read).
uint8_t VideoAdapter::bda(uint16_t offset) const {
    return bda_[offset];
}

void VideoAdapter::set_bda(uint16_t offset, uint8_t value) {
    bda_[offset] = value;
}

void VideoAdapter::set_bda_word(uint16_t offset, uint16_t value) {
    set_bda(offset, uint8_t(value));
    set_bda(uint16_t(offset + 1), uint8_t(value >> 8));
}

uint8_t VideoAdapter::mode() const {
    return bda(kBdaMode);
}

int VideoAdapter::pages() const {
    if (mode() == 7) return 1;
    return adapter_ == Adapter::cga ? 4 : 8;
}

uint8_t VideoAdapter::active_page() const {
    uint8_t page = bda(kBdaActivePage);
    return page < pages() ? page : 0;
}

void VideoAdapter::set_mode(uint8_t requested) {
    const bool keep_memory = (requested & kModeNoClear) && adapter_ != Adapter::cga;
    const uint8_t mode = requested & 0x7F;
    // An adapter ignores modes it has not got: the monochrome adapter has only mode 7, the CGA
    // has no mode 7.
    if (adapter_ == Adapter::mono && mode != 7) return;
    if (adapter_ == Adapter::cga && mode == 7) return;

    const bool mono = mode == 7;
    if (!keep_memory) {
        const uint32_t base = mono ? kMonoBase : kColourBase;
        const uint32_t size = mono ? kMonoMemory : kColourMemory;
        // Both adapters' memory lies below the top of the 1 MiB: no address wraps.
        static_assert(kColourBase + kColourMemory <= 0x100000 &&
                      kMonoBase + kMonoMemory <= 0x100000);
        // One blank cell, then the cells so far copied after themselves until all are blank.
        uint8_t* cells = memory_.data() + base;
        cells[0] = kBlank;
        cells[1] = kDefaultAttr;
        for (uint32_t done = 2; done < size; done *= 2)
            std::memcpy(cells + done, cells, std::min(done, size - done));
    }
    set_bda(kBdaMode, mode);
    set_bda_word(kBdaColumns, kColumns);
    set_bda_word(kBdaPageSize, uint16_t(kPageBytes));
    set_bda_word(kBdaPageStart, 0);
    for (uint16_t page = 0; page < 8; ++page)
        set_bda_word(uint16_t(kBdaCursorPos + 2 * page), 0);
    set_bda(kBdaCursorShape, mono ? 12 : 7);      // end line
    set_bda(kBdaCursorShape + 1, mono ? 11 : 6);  // start line
    set_bda(kBdaActivePage, 0);
    set_bda_word(kBdaCrtcPort, mono ? 0x3B4 : 0x3D4);
    const uint8_t control = mode < 8 ? kModeControlValue[mode] : kModeControlValue[3];
    set_bda(kBdaModeControl, control);
    if (adapter_ == Adapter::ega || adapter_ == Adapter::vga) set_bda(kBdaRows, kRows - 1);
    cga_mode_register_ = control;
    touch();
}

void VideoAdapter::select_page(uint8_t page) {
    if (page >= pages()) return;
    set_bda(kBdaActivePage, page);
    set_bda_word(kBdaPageStart, uint16_t(page * kPageBytes));
    touch();
}

uint8_t VideoAdapter::ega_info(uint8_t bl) const {
    if (bl != kEgaInfo) return bl;
    switch (adapter_) {
        case Adapter::vga:
            return 0x03;  // 256 KiB
        case Adapter::ega:
            return 0x00;  // 64 KiB
        case Adapter::cga:
        case Adapter::mono:
            break;
    }
    return bl;  // no EGA BIOS: the call changes nothing
}

void VideoAdapter::set_cursor_shape(uint8_t start, uint8_t end) {
    set_bda(kBdaCursorShape, end);
    set_bda(kBdaCursorShape + 1, start);
    touch();
}

bool VideoAdapter::cursor_visible() const {
    return bda(kBdaCursorShape + 1) < kCursorOff;
}

uint32_t VideoAdapter::text_base() const {
    if (mode() == 7) return kMonoBase;
    return kColourBase + active_page() * kPageBytes;
}

std::span<const uint8_t> VideoAdapter::screen() const {
    return memory_.subspan(text_base() % memory_.size(), kTotalCells * 2);
}

uint8_t& VideoAdapter::cell(int row, int col, int byte) {
    return memory_[(text_base() + uint32_t((row * kColumns + col) * 2 + byte)) % memory_.size()];
}

void VideoAdapter::scroll_up() {
    uint8_t* top = &cell(0, 0, 0);
    std::memmove(top, top + kColumns * 2, (kTotalCells - kColumns) * 2);
    // The new row takes the attribute under the cursor, as the BIOS teletype does.
    const CursorInfo at = cursor(active_page());
    uint8_t attr = cell(std::min<int>(at.row, kRows - 1), std::min<int>(at.col, kColumns - 1), 1);
    if (attr == 0) attr = kDefaultAttr;
    for (int col = 0; col < kColumns; ++col) {
        cell(kRows - 1, col, 0) = kBlank;
        cell(kRows - 1, col, 1) = attr;
    }
}

void VideoAdapter::teletype(uint8_t c) {
    const uint8_t page = active_page();
    const CursorInfo at = cursor(page);
    int row = std::min<int>(at.row, kRows - 1);
    int col = std::min<int>(at.col, kColumns - 1);
    auto line_feed = [&] {
        if (row < kRows - 1)
            ++row;
        else
            scroll_up();
    };
    switch (c) {
        case '\a':
            return;
        case '\b':
            if (col > 0) --col;
            break;
        case '\r':
            col = 0;
            break;
        case '\n':
            line_feed();
            break;
        default:
            cell(row, col, 0) = c;
            // The cell keeps its attribute; memory that was never written (attribute 0, black
            // on black) is shown in the normal attribute, as DOS output would be.
            if (cell(row, col, 1) == 0) cell(row, col, 1) = kDefaultAttr;
            if (++col == kColumns) {
                col = 0;
                line_feed();
            }
            break;
    }
    set_cursor_pos(page, uint8_t(row), uint8_t(col));
}

uint8_t VideoAdapter::port_read(uint16_t port) {
    if (port != kStatusPort) return 0xFF;  // the mode control register is write-only
    // Every read flips between "in retrace" and "displaying", so a wait for the end of a
    // retrace and then for the start of the next ends after a read or two.
    const bool retrace = (cga_status_reads_++ & 1) == 0;
    return retrace ? uint8_t(kStatusRetrace | kStatusVerticalRetrace) : uint8_t(0);
}

void VideoAdapter::port_write(uint16_t port, uint8_t value) {
    if (port == kModeControlPort) cga_mode_register_ = value;
}

}  // namespace pc
