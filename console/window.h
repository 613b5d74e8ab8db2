// Text windows over the local screen: each saves what it covers and where the cursor was, and
// gives both back when closed. Also boxes, centred text and the colour-mode test. Local only:
// nothing is sent to the caller.
#pragma once

#include <cstdint>

struct TextWindow {
    int16_t top;
    int16_t left;
    int16_t bottom;
    int16_t right;
    int16_t attr;          // attribute of the inside and the border; 0: not drawn, only saved
    int16_t style;         // AND 3: 0 double line, 1 or 3 single line, 2 no border (only with attr)
    uint8_t* saved_cells;  // the covered cells, character and attribute each
    int16_t old_cursor_row;
    int16_t old_cursor_col;
    int16_t old_cursor_visible;
};

// Opens a window: saves the area, draws it unless attr is 0, hides the cursor and parks it at
// (top, left). Without memory for it the program ends with status 1.
TextWindow* win_open(int16_t top, int16_t left, int16_t bottom, int16_t right, int16_t attr,
                     int16_t style);
// Gives back the covered cells, the cursor position and its visibility, and frees the window.
// Returns null (so a caller can clear its handle in one step); null is ignored.
TextWindow* win_close(TextWindow* w);
// Blanks the rectangle in attr and, unless style AND 3 is 2, frames it.
void win_draw(int16_t top, int16_t left, int16_t bottom, int16_t right, int16_t attr,
              int16_t style);
// A frame on the outermost rows and columns of the rectangle: single line when single is not 0,
// else double line. A rectangle of fewer than three rows gets its corners and its top and
// bottom edges only.
void vid_box(int16_t top, int16_t left, int16_t bottom, int16_t right, int16_t single,
             int16_t attr);
// Writes s centred on column col (starting length / 2 columns to its left); characters only.
void vid_put_centered(int16_t row, int16_t col, const char* s);
// 1 in a colour video mode, 0 in modes 0, 2 and 7.
int16_t vid_is_color();
