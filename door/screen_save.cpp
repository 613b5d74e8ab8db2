// The repaint of the caller's screen, and the local one, from a saved copy of the local screen.
#include "door/screen_save.h"

#include "console/ansi.h"
#include "door/door_info.h"
#include "door/door_io.h"

void repaint_from_save(const uint8_t* save) {
    int last_attr = 0;
    for (int row = 1; row <= 23; ++row) {
        for (int col = 1; col <= 80; ++col) {
            // The last two cells of row 23 stay out: the terminals would wrap and scroll.
            if (row == 23 && col > 78) return;
            const uint8_t* cell = save + ((row - 1) * 80 + (col - 1)) * 2;
            int attr = cell[1];
            if (DoorInfo.ansi_mode != 0 && attr != last_attr) {
                last_attr = attr;
                char sequence[82];
                door_printf("%s", ansi_from_attr(attr, sequence));
            }
            door_putch(cell[0]);
        }
    }
}
