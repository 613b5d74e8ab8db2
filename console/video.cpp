// Direct video: cells in text video memory, the cursor through the BIOS, the CGA's retrace and
// display-blanking disciplines, and the teletype writer of the door area.
#include "console/video.h"

#include <algorithm>

#include "pc/pc.h"

uint16_t video_segment = 0xB800;
int16_t video_snow_free = 1;
int16_t video_page_offset = 0;
int16_t saved_cursor_start = -1;
int16_t saved_cursor_end = -1;

void video_reset_state() {
    video_segment = 0xB800;
    video_snow_free = 1;
    video_page_offset = 0;
    saved_cursor_start = -1;
    saved_cursor_end = -1;
}

namespace {

constexpr uint16_t kMonoSegment = 0xB000;
constexpr uint8_t kModeColourText = 3;
constexpr uint8_t kModeMonoText = 7;
constexpr uint8_t kEgaInfoRequest = 0x10;

// CGA registers.
constexpr uint16_t kCgaModePort = 0x3D8;
constexpr uint16_t kCgaStatusPort = 0x3DA;
constexpr uint8_t kStatusRetrace = 0x01;          // horizontal or vertical retrace running
constexpr uint8_t kStatusVerticalRetrace = 0x08;  // vertical retrace
constexpr uint8_t kModeTextVideoOff = 0x25;       // 80 x 25 text, video signal off, blink on

constexpr uint8_t kCursorOffStart = 0x20;  // start line bit 5 switches the cursor off

constexpr uint8_t kBlank = ' ';
constexpr uint8_t kScrollAttr = 7;

constexpr bool on_screen(int row, int col) {
    return row >= 1 && row <= kScreenRows && col >= 1 && col <= kScreenCols;
}

constexpr uint16_t cell_value(int ch, int attr) {
    return uint16_t((attr & 0xFF) << 8 | (ch & 0xFF));
}

// Offset of a cell known to be on the screen.
uint16_t offset_of(int row, int col) {
    return uint16_t((row - 1) * kScreenCols * 2 + (col - 1) * 2 + video_page_offset);
}

// On a CGA a single write waits for the start of a retrace with interrupts off, so that it
// lands while the adapter is not reading its memory (no snow).
void wait_for_retrace_start() {
    while (pc::inportb(kCgaStatusPort) & kStatusRetrace) {
    }
    while (!(pc::inportb(kCgaStatusPort) & kStatusRetrace)) {
    }
}

[[gnu::noinline]] void write_cell_in_retrace(uint16_t offset, uint16_t value) {
    pc::disable();
    wait_for_retrace_start();
    pc::poke(video_segment, offset, value);
    pc::enable();
}

[[gnu::always_inline]] inline void write_cell(uint16_t offset, uint16_t value) {
    if (video_snow_free) [[likely]]
        pc::poke(video_segment, offset, value);
    else
        write_cell_in_retrace(offset, value);
}

// vid_put_cell and vid_set_cursor, inline for the teletype writer.
[[gnu::always_inline]] inline void put_cell(int row, int col, int ch, int attr) {
    if (on_screen(row, col)) write_cell(offset_of(row, col), cell_value(ch, attr));
}

[[gnu::always_inline]] inline void set_cursor(int row, int col) {
    if (on_screen(row, col)) pc::bios_set_cursor_pos(0, uint8_t(row - 1), uint8_t(col - 1));
}

void write_char(uint16_t offset, uint8_t ch) {
    if (video_snow_free) {
        pc::pokeb(video_segment, offset, ch);
        return;
    }
    pc::disable();
    wait_for_retrace_start();
    pc::pokeb(video_segment, offset, ch);
    pc::enable();
}

// The rows and columns of a rectangle that lie on the screen.
struct Clip {
    int top, left, bottom, right;
    bool empty() const { return top > bottom || left > right; }
};

Clip clip_to_screen(int top, int left, int bottom, int right) {
    return {std::max(top, 1), std::max(left, 1), std::min(bottom, int(kScreenRows)),
            std::min(right, int(kScreenCols))};
}

}  // namespace

uint16_t vid_cell_offset(int16_t row, int16_t col) {
    return uint16_t((row - 1) * kScreenCols * 2 + (col - 1) * 2 + video_page_offset);
}

void vid_init() {
    uint8_t mode = pc::bios_get_video_mode();
    if (mode != 2 && mode != kModeColourText && mode != kModeMonoText) {
        pc::bios_set_video_mode(kModeColourText);
        mode = kModeColourText;
    }
    pc::bios_select_page(0);
    const bool ega_present = pc::bios_ega_info(kEgaInfoRequest) != kEgaInfoRequest;
    if (mode == kModeMonoText) {
        video_segment = kMonoSegment;
    } else if (!ega_present) {
        video_snow_free = 0;  // a CGA
    }
}

void vid_block_begin() {
    if (video_snow_free) return;
    while (!(pc::inportb(kCgaStatusPort) & kStatusVerticalRetrace)) {
    }
    pc::outportb(kCgaModePort, kModeTextVideoOff);
}

void vid_block_end() {
    if (video_snow_free) return;
    pc::outportb(kCgaModePort, pc::peekb(pc::kBiosDataSegment, pc::kBdaCgaModeByte));
}

void vid_fill(int16_t top, int16_t left, int16_t bottom, int16_t right, int16_t ch, int16_t attr) {
    const Clip clip = clip_to_screen(top, left, bottom, right);
    const uint16_t value = cell_value(ch, attr);
    vid_block_begin();
    if (!clip.empty()) {
        const size_t width = size_t(clip.right - clip.left + 1);
        for (int row = clip.top; row <= clip.bottom; ++row)
            pc::poke_fill(video_segment, offset_of(row, clip.left), value, width);
    }
    vid_block_end();
}

void vid_put_cell(int16_t row, int16_t col, int16_t ch, int16_t attr) {
    put_cell(row, col, ch, attr);
}

void vid_save(int16_t top, int16_t left, int16_t bottom, int16_t right, uint8_t* buffer) {
    const Clip clip = clip_to_screen(top, left, bottom, right);
    const int width = right - left + 1;
    vid_block_begin();
    if (!clip.empty()) {
        for (int row = clip.top; row <= clip.bottom; ++row) {
            uint8_t* out = buffer + ((row - top) * width + (clip.left - left)) * 2;
            uint16_t offset = offset_of(row, clip.left);
            for (int col = clip.left; col <= clip.right; ++col, offset += 2, out += 2) {
                const uint16_t cell = pc::peek(video_segment, offset);
                out[0] = uint8_t(cell);
                out[1] = uint8_t(cell >> 8);
            }
        }
    }
    vid_block_end();
}

void vid_restore(int16_t top, int16_t left, int16_t bottom, int16_t right, const uint8_t* buffer) {
    const Clip clip = clip_to_screen(top, left, bottom, right);
    const int width = right - left + 1;
    vid_block_begin();
    if (!clip.empty()) {
        for (int row = clip.top; row <= clip.bottom; ++row) {
            const uint8_t* in = buffer + ((row - top) * width + (clip.left - left)) * 2;
            uint16_t offset = offset_of(row, clip.left);
            for (int col = clip.left; col <= clip.right; ++col, offset += 2, in += 2)
                pc::poke(video_segment, offset, cell_value(in[0], in[1]));
        }
    }
    vid_block_end();
}

void vid_move(int16_t top, int16_t left, int16_t bottom, int16_t right, int16_t to_row,
              int16_t to_col) {
    const int dr = to_row - top;
    const int dc = to_col - left;
    // Only cells whose source and destination both lie on the screen are copied.
    const Clip clip = {std::max({int(top), 1, 1 - dr}), std::max({int(left), 1, 1 - dc}),
                       std::min({int(bottom), int(kScreenRows), kScreenRows - dr}),
                       std::min({int(right), int(kScreenCols), kScreenCols - dc})};
    const int shift = (dr * kScreenCols + dc) * 2;  // destination offset minus source offset
    vid_block_begin();
    if (!clip.empty()) {
        const size_t length = size_t(clip.right - clip.left + 1) * 2;
        const int rows = clip.bottom - clip.top + 1;
        if (length == size_t(kScreenCols) * 2) {
            // Whole rows lie back to back: one copy takes them all and their overlap (the
            // scroll of the door area).
            const uint16_t from = offset_of(clip.top, 1);
            pc::movedata(video_segment, from, video_segment, uint16_t(from + shift),
                         length * size_t(rows));
        } else {
            // A row at a time (each copy takes care of its own overlap). Destination before
            // the source: top row first, so no source row is overwritten before it is read.
            const bool forward = shift <= 0;
            for (int i = 0; i < rows; ++i) {
                const int row = forward ? clip.top + i : clip.bottom - i;
                const uint16_t from = offset_of(row, clip.left);
                pc::movedata(video_segment, from, video_segment, uint16_t(from + shift), length);
            }
        }
    }
    vid_block_end();
}

void vid_put_string(int16_t row, int16_t col, const char* s) {
    // Linear cell index from the top left corner; it may start before the screen.
    long index = long(row - 1) * kScreenCols + (col - 1);
    for (; *s != '\0' && index < kScreenRows * kScreenCols; ++s, ++index) {
        if (index < 0) continue;
        write_char(uint16_t(index * 2 + video_page_offset), uint8_t(*s));
    }
}

int16_t vid_tty_putc(int16_t c) {
    vid_tty_putc_at(pc::bios_get_cursor(0), c);
    return c;
}

namespace {

// The teletype writer's other cases: the codes that move the cursor, a glyph on column 80 (the
// cell, then column 1 of the next row) and a cursor found off the screen (the cell and the
// cursor stay, as vid_put_cell and vid_set_cursor would have them).
[[gnu::noinline]] void tty_putc_other(int row, int col, int16_t c) {
    switch (c) {
        case '\b':
            if (col > 1)
                set_cursor(row, col - 1);
            else if (row > 1)
                set_cursor(row - 1, kScreenCols);
            break;
        case '\n':
            if (row != kDoorRows) {
                set_cursor(row + 1, col);
            } else {
                vid_move(2, 1, kDoorRows, kScreenCols, 1, 1);
                vid_fill(kDoorRows, 1, kDoorRows, kScreenCols, kBlank, kScrollAttr);
            }
            break;
        case '\r':
            set_cursor(row, 1);
            break;
        default:
            put_cell(row, col, c, cur_bg * 16 + cur_fg);
            if (on_screen(row, col + 1)) {
                set_cursor(row, col + 1);
            } else if (col == kScreenCols) {
                tty_putc_other(row, col, '\r');
                tty_putc_other(row, 1, '\n');
            }
            break;
    }
}

}  // namespace

void vid_tty_putc_at(pc::CursorInfo cursor, int16_t c) {
    // A glyph with the cursor on the screen short of column 80, nearly every code: the cell, then
    // the cursor one to the right. The screen checks on the BIOS's 0-based coordinates are one
    // comparison each.
    if (c > '\r' && cursor.row < kScreenRows && cursor.col < kScreenCols - 1) [[likely]] {
        write_cell(uint16_t(cursor.row * kScreenCols * 2 + cursor.col * 2 + video_page_offset),
                   cell_value(c, cur_bg * 16 + cur_fg));
        pc::bios_set_cursor_pos(0, cursor.row, uint8_t(cursor.col + 1));
        return;
    }
    tty_putc_other(cursor.row + 1, cursor.col + 1, c);
}

namespace {

// On a CGA each cell waits for its own retrace.
[[gnu::noinline]] void put_glyphs_in_retrace(uint16_t offset, const uint8_t* glyphs, int16_t count,
                                             uint8_t attr) {
    for (const uint8_t* const end = glyphs + count; glyphs != end; ++glyphs, offset += 2)
        write_cell_in_retrace(offset, cell_value(*glyphs, attr));
}

}  // namespace

void vid_tty_put_glyphs(pc::CursorInfo cursor, const uint8_t* glyphs, int16_t count) {
    const uint8_t attr = uint8_t(cur_bg * 16 + cur_fg);
    const uint16_t offset =
        uint16_t(cursor.row * kScreenCols * 2 + cursor.col * 2 + video_page_offset);
    if (video_snow_free) [[likely]]
        pc::poke_cells(video_segment, offset, glyphs, size_t(count), attr);
    else
        put_glyphs_in_retrace(offset, glyphs, count, attr);
    pc::bios_set_cursor_pos(0, cursor.row, uint8_t(cursor.col + count));
}

void vid_set_cursor(int16_t row, int16_t col) {
    set_cursor(row, col);
}

int16_t vid_cursor_row() {
    return int16_t(pc::bios_get_cursor(0).row + 1);
}

int16_t vid_cursor_col() {
    return int16_t(pc::bios_get_cursor(0).col + 1);
}

int16_t vid_cursor_visible() {
    return pc::bios_get_cursor(0).start < kCursorOffStart ? 1 : 0;
}

void vid_remember_cursor_shape() {
    if (saved_cursor_start != -1 || saved_cursor_end != -1) return;
    const pc::CursorInfo cursor = pc::bios_get_cursor(0);
    saved_cursor_start = cursor.start;
    saved_cursor_end = cursor.end;
}

void vid_hide_cursor() {
    vid_remember_cursor_shape();
    pc::bios_set_cursor_shape(kCursorOffStart, 0);
}

void vid_show_cursor() {
    vid_remember_cursor_shape();
    pc::bios_set_cursor_shape(uint8_t(saved_cursor_start), uint8_t(saved_cursor_end));
}

void vid_set_cursor_shape(int16_t start, int16_t end) {
    saved_cursor_start = start;
    saved_cursor_end = end;
    vid_show_cursor();
}
