// The local screen: cells written straight into text video memory, the cursor moved and shaped
// through the BIOS, and the teletype writer of the door area (rows 1 to 23). Rows and columns
// are 1-based, row first; rows 24 and 25 belong to the status bar.
#pragma once

#include <cstdint>

#include "pc/video_types.h"

// Video state, set by vid_init.
extern uint16_t video_segment;     // 0xB800, or 0xB000 in monochrome mode 7
extern int16_t video_snow_free;    // 0 on a CGA: its memory is written only during retrace
extern int16_t video_page_offset;  // offset of the shown page: always 0 (page 0)
// The cursor shape remembered the first time the cursor is hidden or shown; -1 = not yet.
extern int16_t saved_cursor_start;
extern int16_t saved_cursor_end;

// Puts the video globals back to their load-time values (tests).
void video_reset_state();

// The current colours of the teletype writer, written only by the local ANSI terminal's SGR
// handling (console/ansi.cpp, which defines and resets them); the attribute in force is
// cur_bg * 16 + cur_fg (bit 3 of cur_bg is the blink bit).
extern int16_t cur_fg;
extern int16_t cur_bg;

inline constexpr int16_t kScreenRows = 25;
inline constexpr int16_t kScreenCols = 80;
inline constexpr int16_t kDoorRows = 23;  // the door area; rows 24 and 25 are the status rows
inline constexpr int kScreenBytes = kScreenRows * kScreenCols * 2;

// Chooses an 80-column text mode, selects page 0 and detects a monochrome or CGA adapter.
void vid_init();

// Byte offset of cell (row, col) in video memory; linear, so column 81 is column 1 of the next
// row and column 0 is column 80 of the row above.
uint16_t vid_cell_offset(int16_t row, int16_t col);

// Around a block copy on a CGA: wait for vertical retrace and blank the display, then turn it
// on again in the mode the BIOS set. Nothing on other adapters.
void vid_block_begin();
void vid_block_end();

// Rectangles are top, left, bottom, right, inclusive. Cells outside the 25 x 80 screen are
// clipped; an empty range writes nothing.
void vid_fill(int16_t top, int16_t left, int16_t bottom, int16_t right, int16_t ch, int16_t attr);
void vid_put_cell(int16_t row, int16_t col, int16_t ch, int16_t attr);
// Copies the rectangle's cells into buffer: rows top to bottom, cells left to right, character
// then attribute, (bottom - top + 1) x (right - left + 1) x 2 bytes. A cell outside the screen
// leaves its place in the buffer untouched.
void vid_save(int16_t top, int16_t left, int16_t bottom, int16_t right, uint8_t* buffer);
void vid_restore(int16_t top, int16_t left, int16_t bottom, int16_t right, const uint8_t* buffer);
// Copies the rectangle so that its top left cell lands at (to_row, to_col); overlapping areas
// are copied correctly in both directions.
void vid_move(int16_t top, int16_t left, int16_t bottom, int16_t right, int16_t to_row,
              int16_t to_col);
// Writes the characters of s from (row, col) on, running on into the next row; attributes and
// the cursor stay. Characters that fall outside the screen's 4,000 bytes are dropped.
void vid_put_string(int16_t row, int16_t col, const char* s);
// Teletype output at the cursor in the current colours (cur_fg, cur_bg): backspace, line feed
// and carriage return move the cursor, every other code shows its glyph; wraps at column 80 and
// scrolls the door area on row 23. Returns c.
int16_t vid_tty_putc(int16_t c);
// vid_tty_putc for a caller that has just read the cursor from the BIOS: the local ANSI
// terminal, which reads it for its guard before every byte.
void vid_tty_putc_at(pc::CursorInfo cursor, int16_t c);
// A run of glyphs (codes above CR) for the same caller: the cells from the cursor on in the
// current colours, then the cursor after the last, as vid_tty_putc_at for each would leave
// them. The cursor is on the screen and the run ends short of column 80
// (cursor.col + count <= 79, 0-based).
void vid_tty_put_glyphs(pc::CursorInfo cursor, const uint8_t* glyphs, int16_t count);

// The cursor lives in the BIOS (page 0) only. A position outside the screen is ignored.
void vid_set_cursor(int16_t row, int16_t col);
int16_t vid_cursor_row();
int16_t vid_cursor_col();
int16_t vid_cursor_visible();  // 1 when the shape's start line is below 0x20
void vid_remember_cursor_shape();
void vid_hide_cursor();
void vid_show_cursor();  // puts back the remembered shape
void vid_set_cursor_shape(int16_t start, int16_t end);
